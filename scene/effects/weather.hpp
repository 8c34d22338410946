#pragma once

#include "data/asset_store.hpp"
#include "data/fixed_point.hpp"
#include "scene/effects/cyclic_random_tables.hpp"
#include "scene/view/camera_view.hpp"
#include "track/track_scene_content.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace varn::scene {

// A camera pose in 16.16: where it is and its viewing, first (side) and second (up) axes.
struct WeatherCamera {
    Q16Vector position{};
    Q16Vector axis{};
    Q16Vector first{};
    Q16Vector second{};
};

// The 16.16 pose of a view. Throws std::runtime_error "Weather requires an invertible camera basis" or
// "Weather camera is outside original fixed coordinates".
WeatherCamera make_weather_camera(CameraView const& view);

// A falling rain streak: from its trail point to the particle.
struct WeatherStreak {
    Q16Vector trail{};
    Q16Vector position{};
    std::uint32_t colour = 0;

    friend bool operator==(WeatherStreak const&, WeatherStreak const&) = default;
};

// A snowflake or a falling animal.
struct WeatherSprite {
    Q16Vector position{};
    Q16Vector lower{};
    Q16Vector upper{};
    std::uint8_t image = 0; // 0..2
    std::uint8_t brightness = 255;
    std::uint8_t alpha = 254;

    friend bool operator==(WeatherSprite const&, WeatherSprite const&) = default;
};

struct WeatherPresentation {
    std::vector<Q16Vector> particles;
    std::vector<WeatherStreak> streaks; // rain: one per particle
    std::vector<WeatherSprite> sprites; // snow and animals: one per particle
    Q16Vector wind{};                   // displacement of one step; y is 0
    Q16Vector drift{};                  // apparent movement of the particles over the last step
    std::uint64_t updates = 0;
    std::uint64_t wind_updates = 0;
    std::uint8_t lightning = 0; // alpha 0..180 of the flash

    friend bool operator==(WeatherPresentation const&, WeatherPresentation const&) = default;
};

// The wind and thunder that carry on into the next race.
struct WeatherPersistentState {
    Q16Vector wind{};
    std::int32_t strength = 0;
    std::int32_t target_strength = 0;
    std::uint16_t heading = 0;
    std::uint16_t target_heading = 0;
    std::int32_t gust_steps = 0;
    std::int32_t gust_end = 0;
    std::int32_t gust_change = 0;
    std::int32_t calm_countdown = 0;
    std::uint8_t calm = 0;
    std::int32_t thunder_countdown = 0;
    std::int32_t thunder_strength = 0;
    std::int32_t pending_thunder_strength = 0;
    std::uint8_t thunder_due = 0;

    friend bool operator==(WeatherPersistentState const&, WeatherPersistentState const&) = default;
};

struct ThunderRequest {
    std::int32_t strength = 0; // 16.16
    bool due = false;
};

// The weather around one viewport's camera: rain, snow or animals in a cube that moves with the
// camera, the wind, and in a storm the lightning. Main thread only; not copied.
class Weather {
  public:
    // Throws std::runtime_error "Weather requires resolved original weather and a valid shared
    // random-table cursor".
    Weather(CyclicRandomTables& tables, TrackSceneContent const& content, SourceRandom& random,
            WeatherCamera const& camera, bool light_particles, std::optional<WeatherPersistentState> state);
    Weather(Weather const&) = delete;
    Weather& operator=(Weather const&) = delete;

    // The wind of this step; returns the thunder that became due in the last step.
    ThunderRequest step_wind();
    void step(WeatherCamera const& camera);

    WeatherPresentation const& presentation() const { return current_; }
    // Throws std::runtime_error "Weather presentation requires a finite fraction".
    void present(WeatherPresentation& out, float fraction) const;
    WeatherPresentation present(float fraction) const;

    WeatherPersistentState persistent_state() const;

  private:
    void lightning_step();
    void build_records();

    CyclicRandomTables* tables_;
    std::uint32_t weather_;
    WeatherPresentation current_;
    WeatherPresentation previous_;
    std::vector<std::uint8_t> jumped_;
    Q16Vector anchor_{};
    Q16Vector velocity_{};
    std::vector<std::uint8_t> shade_;
    std::vector<std::uint8_t> variant_;
    bool wet_ = false;
    bool snow_ = false;
    bool storm_ = false;
    bool sprite_mode_ = false;
    bool calm_ = false;
    std::int32_t strength_ = 0;
    std::int32_t target_strength_ = 0;
    std::uint16_t heading_ = 0;
    std::uint16_t target_heading_ = 0;
    std::int32_t gust_steps_ = 0;
    std::int32_t gust_end_ = 0;
    std::int32_t gust_change_ = 0;
    std::int32_t calm_countdown_ = 0;
    bool flashing_ = false;
    std::int32_t flash_countdown_ = 0;
    std::int32_t thunder_countdown_ = 0;
    std::int32_t thunder_strength_ = 0;
    std::uint32_t flash_kind_ = 0;
    std::int32_t pending_thunder_strength_ = 0;
    std::uint8_t thunder_due_ = 0;
};

// The encoded weather sprite images 0..2: members 13, 14 and 15 of "data/image640.bfp". The store's
// and the archive's errors pass unchanged.
struct WeatherImages {
    std::array<std::vector<std::uint8_t>, 3> images;

    explicit WeatherImages(AssetStore const& assets);
};

} // namespace varn::scene
