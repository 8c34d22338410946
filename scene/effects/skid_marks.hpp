#pragma once

#include "scene/effects/car_motion.hpp"
#include "track/effect_inputs.hpp"
#include "track/track_scene_content.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace varn::scene {

// The drawable part of a mark: corners 0 and 3 at the trail's start, 1 and 2 at its end.
struct SkidMarkQuad {
    std::array<Q16Vector, 4> corners{};
    std::uint32_t colour = 0; // 0xAARRGGBB
    std::int16_t sector = -1; // of corner 0; -1 none
    std::uint8_t gate = 0;    // viewport mask of the car when made

    friend bool operator==(SkidMarkQuad const&, SkidMarkQuad const&) = default;
};

// One entry of the ring of laid marks.
struct SkidMark {
    SkidMarkQuad quad;
    std::uint8_t fade_delay = 0; // steps before fading
    std::uint8_t fading = 0;

    friend bool operator==(SkidMark const&, SkidMark const&) = default;
};

struct SkidTrail {
    SkidMarkQuad quad;
    Q16Vector start{};
    Q16Vector end{};
    Q16Vector direction{};
    Q16Vector up{};
    Q16Vector side{};
    std::uint8_t surface_class = 0;
    std::uint8_t active = 0;
};

struct SkidMarkPresentation {
    std::vector<SkidMarkQuad> quads; // the ring's presented marks, oldest first, then the live quads
    std::uint64_t persistent = 0;
    std::uint64_t live = 0;
    std::uint64_t updates = 0;
    std::uint64_t emitted = 0;

    friend bool operator==(SkidMarkPresentation const&, SkidMarkPresentation const&) = default;
};

// The marks on the track that the next race finds again, and the track they were laid on.
struct SkidMarkPersistentState {
    std::array<SkidMark, 100> marks{};
    std::uint64_t ring_cursor = 0;
    std::uint32_t track = 0; // 0..9
};

using SectorQuery = std::function<std::int16_t(Q16Vector const&)>;

// The dark marks that sliding wheels leave, in a ring of 100 laid marks plus the growing trails.
class SkidMarks {
  public:
    static constexpr std::size_t ring_size = 100;

    // Throws std::runtime_error "Skid marks require an original track, resolved weather and sector
    // query" or "Skid marks require an original ring cursor0..100". A restored ring is shown again
    // on the track it was laid on; on another track its marks keep their places but lose their
    // sectors, so none is drawn.
    SkidMarks(TrackSceneContent const& content, SectorQuery sector_query,
              std::optional<SkidMarkPersistentState> state);

    // Throws std::runtime_error "Skid marks support the original sixteen car slots" or "Skid marks
    // require an original wheel surface class0..3"; the wheels before the bad one are processed.
    void step(CarEffectInput const* inputs, std::size_t count);

    SkidMarkPresentation const& current_presentation();
    void present(SkidMarkPresentation& out, std::span<CarMotion const> motions) const;
    SkidMarkPresentation present(std::span<CarMotion const> motions) const;
    void reset();

    std::uint64_t ring_cursor() const { return ring_cursor_; }
    SkidMarkPersistentState persistent_state() const;
    std::array<std::uint32_t, 4> const& colours() const { return colours_; }
    std::array<SkidMark, ring_size> const& ring() const { return ring_; }

  private:
    struct LivePlane {
        std::uint8_t car_slot = 0;
        Q16Vector up{};
    };

    void update_wheel(SkidTrail& trail, CarEffectInput const& car, WheelEffectInput const& wheel,
                      std::uint8_t gate);
    void start_trail(SkidTrail& trail, CarEffectInput const& car, WheelEffectInput const& wheel,
                     Q16Vector const& direction);
    void commit(SkidTrail& trail, std::uint8_t gate);
    SkidMarkQuad mark_of(SkidTrail const& trail, std::uint8_t gate) const;
    std::size_t presented_index(std::uint64_t i) const;

    SectorQuery sector_query_;
    std::array<SkidTrail, 64> trails_{};
    std::array<SkidMark, ring_size> ring_{};
    std::vector<SkidMarkQuad> live_;
    std::vector<LivePlane> live_planes_;
    std::array<std::uint32_t, 4> colours_{};
    std::uint64_t persistent_ = 0;
    std::uint64_t ring_cursor_ = 0;
    std::uint32_t track_ = 0;
    bool wet_ = false;
    std::uint64_t updates_ = 0;
    std::uint64_t emitted_ = 0;
    SkidMarkPresentation presentation_;
};

} // namespace varn::scene
