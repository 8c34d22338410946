/*
 * Sliding wheels are turned into flat quads on the ground. step() feeds one trail per wheel; a
 * trail stretches while the wheel slides and goes through commit() into a ring of 100 when the
 * slide stops, bends, tilts, changes surface or gets too long. Trails still growing are rebuilt as
 * live quads on each step, with a plane stored at the same index for present() to use.
 * ring_cursor_ and persistent_ together mark the visible part of the ring: the persistent_ entries
 * that end just before the cursor.
 */
#include "scene/effects/skid_marks.hpp"

#include "scene/effects/effect_math.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace varn::scene {

namespace {

constexpr std::array<std::uint32_t, 10> dry_class3{0xDC5A4229u, 0xB4784229u, 0xB45A4229u, 0xB48A7355u,
                                                   0xB4705D44u, 0xDC5A4229u, 0xB45A4229u, 0xB45A4229u,
                                                   0xB4705D44u, 0xB45A4229u};
constexpr std::int32_t mark_lift = 2621;
// Compared with the dot product of unit vectors: 65293 / 65536 is about 0.9963, so a turn of about
// 5 degrees ends a mark.
constexpr std::int32_t straight = 65293;

Q16Vector tenth(Q16Vector const& v)
{
    return scale(v, 6553);
}

} // namespace

SkidMarks::SkidMarks(TrackSceneContent const& content, SectorQuery sector_query,
                     std::optional<SkidMarkPersistentState> state)
    : sector_query_(std::move(sector_query))
{
    std::uint32_t const weather = content.selection.resolved_weather;
    std::uint32_t const track = content.selection.track;
    track_ = track;
    wet_ = weather == 3 || weather == 5;
    if (weather < 1 || weather > 5 || track > 9 || !sector_query_) {
        throw std::runtime_error("Skid marks require an original track, resolved weather and sector query");
    }
    if (state) {
        // A cursor of 100 is valid: commit() leaves it one past the last entry and wraps only on
        // the next commit.
        if (state->ring_cursor > ring_size) {
            throw std::runtime_error("Skid marks require an original ring cursor0..100");
        }
        ring_ = state->marks;
        ring_cursor_ = state->ring_cursor;
        // The ring is copied for any track, but persistent_ stays 0 on a different one, so nothing
        // old is presented. On the same track the full window also takes in entries that were
        // never written, and these carry the default sector of -1.
        if (state->track == track) {
            // The marks of the last race are on the track again; they no longer fade.
            persistent_ = ring_size;
        } else {
            // Laid on another track: their places mean nothing here.
            for (SkidMark& mark : ring_) {
                mark.quad.sector = -1;
            }
        }
    }
    for (SkidMark& mark : ring_) {
        mark.fade_delay = 0;
        mark.fading = 0;
    }
    // Indexed by surface class. Weather 4 takes the second palette although wet_ is false, so its
    // marks have those colours but do not fade.
    if (weather <= 2) {
        colours_ = {0xA0000000u, 0xA0000000u, 0x781E1405u, dry_class3[track]};
    } else {
        colours_ = {0x14969696u, 0x32646464u, track == 6 ? 0x960F1408u : 0x9609140Cu,
                    track == 1 ? 0x963B1C11u : 0x96271C11u};
    }
}

std::size_t SkidMarks::presented_index(std::uint64_t i) const
{
    // Adding ring_size before the subtraction keeps the unsigned value from going below zero. With
    // cursor 3 and 5 visible marks, i = 0 gives 98 and i = 4 gives 2, the newest.
    return static_cast<std::size_t>((ring_cursor_ + ring_size - persistent_ + i) % ring_size);
}

SkidMarkQuad SkidMarks::mark_of(SkidTrail const& trail, std::uint8_t gate) const
{
    SkidMarkQuad quad = trail.quad;
    quad.colour = colours_[trail.surface_class & 3];
    quad.sector = sector_query_(quad.corners[0]);
    quad.gate = gate;
    return quad;
}

void SkidMarks::commit(SkidTrail& trail, std::uint8_t gate)
{
    // Wrapping happens before the write, so after a commit the cursor is 1 to 100 and the newest
    // mark is at cursor - 1. Once the ring is full, the oldest mark is overwritten.
    if (ring_cursor_ == ring_size) {
        ring_cursor_ = 0;
    }
    SkidMark& mark = ring_[static_cast<std::size_t>(ring_cursor_)];
    mark.quad = mark_of(trail, gate);
    // Only classes 0 and 1 fade, and only in the wet. A class 0 mark starts at alpha 0x14 = 20, so
    // it waits 50 steps and is gone after 20 more.
    bool const fades = wet_ && trail.surface_class <= 1;
    mark.fade_delay = fades ? 50 : 0;
    mark.fading = fades ? 1 : 0;
    persistent_ = std::min<std::uint64_t>(persistent_ + 1, ring_size);
    ring_cursor_ += 1;
    emitted_ += 1;
}

void SkidMarks::start_trail(SkidTrail& trail, CarEffectInput const& car, WheelEffectInput const& wheel,
                            Q16Vector const& direction)
{
    trail.start = {wheel.position[0], wrap_add(wheel.ground_height, mark_lift), wheel.position[2]};
    trail.end = trail.start;
    trail.direction = direction;
    trail.up = car.up;
    trail.side = cross(direction, car.up);
    trail.surface_class = wheel.surface_class;
    Q16Vector const h = tenth(trail.side);
    trail.quad.corners[0] = wrap_sub(trail.start, h);
    trail.quad.corners[1] = trail.quad.corners[0];
    trail.quad.corners[2] = wrap_add(trail.start, h);
    trail.quad.corners[3] = trail.quad.corners[2];
}

void SkidMarks::update_wheel(SkidTrail& trail, CarEffectInput const& car, WheelEffectInput const& wheel,
                             std::uint8_t gate)
{
    std::int64_t const slip =
        std::llabs(static_cast<long long>(wheel.slip_a)) + std::llabs(static_cast<long long>(wheel.slip_b));
    bool const sliding = slip > 19660 && wheel.no_mark == 0;
    if (!sliding) {
        if (trail.active != 0) {
            trail.active = 0;
            commit(trail, gate);
        }
        trail.active = 0;
        return;
    }
    if (trail.active == 0) {
        trail.active = 1;
        start_trail(trail, car, wheel, unit_vector_q16(car.velocity));
        return;
    }
    // This quad ends at the wheel's previous position, because end has not been moved yet, and the
    // next one starts at the current position. The new direction comes from the finished stretch.
    if (dot(trail.up, car.up) <= straight || wheel.surface_class != trail.surface_class) {
        Q16Vector const d = unit_vector_q16(wrap_sub(trail.end, trail.start));
        commit(trail, gate);
        start_trail(trail, car, wheel, d);
        return;
    }
    trail.end = {wheel.position[0], wrap_add(wheel.ground_height, mark_lift), wheel.position[2]};
    Q16Vector const span = wrap_sub(trail.end, trail.start);
    Q16Vector const d = unit_vector_q16(span);
    trail.side = cross(d, trail.up);
    Q16Vector const h = tenth(trail.side);
    trail.quad.corners[1] = wrap_sub(trail.end, h);
    trail.quad.corners[2] = wrap_add(trail.end, h);
    // direction is fixed when a trail starts, so slow bends add up until they pass the limit;
    // 0x30000 is a length of 3 in Q16. The next trail takes over corners 1 and 2 as its first
    // edge, which leaves no gap between the two quads.
    if (dot(d, trail.direction) <= straight || q16_length(span) > 0x30000) {
        commit(trail, gate);
        trail.start = trail.end;
        trail.up = car.up;
        trail.direction = d;
        trail.side = cross(d, trail.up);
        trail.quad.corners[0] = trail.quad.corners[1];
        trail.quad.corners[3] = trail.quad.corners[2];
        trail.surface_class = wheel.surface_class;
        return;
    }
    // Both lists grow together, since present() pairs them by index.
    if (live_.size() <= 98) {
        live_.push_back(mark_of(trail, gate));
        live_planes_.push_back({car.car_slot, trail.up});
    }
}

void SkidMarks::step(CarEffectInput const* inputs, std::size_t count)
{
    updates_ += 1;
    live_.clear();
    live_planes_.clear();
    for (std::size_t i = 0; i < count; ++i) {
        CarEffectInput const& car = inputs[i];
        if (car.car_slot > 15) {
            throw std::runtime_error("Skid marks support the original sixteen car slots");
        }
        for (std::size_t w = 0; w < 4; ++w) {
            WheelEffectInput const& wheel = car.wheels[w];
            if (wheel.surface_class > 3) {
                throw std::runtime_error("Skid marks require an original wheel surface class0..3");
            }
            SkidTrail& trail = trails_[static_cast<std::size_t>(car.car_slot) * 4 + w];
            if (car.gate != 0) {
                update_wheel(trail, car, wheel, car.gate);
            } else if (trail.active != 0) {
                commit(trail, 0);
                trail.active = 0;
            }
        }
    }
    if (wet_) {
        for (std::uint64_t i = 0; i < persistent_; ++i) {
            SkidMark& mark = ring_[presented_index(i)];
            if (mark.fading == 0) {
                continue;
            }
            if (mark.fade_delay > 0) {
                mark.fade_delay -= 1;
            } else if ((mark.quad.colour >> 24) != 0) {
                // Takes one off alpha alone. At zero the subtraction would wrap to 255 and the
                // mark would come back opaque.
                mark.quad.colour -= 0x01000000u;
            }
        }
    }
}

void SkidMarks::present(SkidMarkPresentation& out, std::span<CarMotion const> motions) const
{
    out.quads.clear();
    out.quads.reserve(static_cast<std::size_t>(persistent_) + live_.size());
    for (std::uint64_t i = 0; i < persistent_; ++i) {
        out.quads.push_back(ring_[presented_index(i)].quad);
    }
    for (std::size_t i = 0; i < live_.size(); ++i) {
        SkidMarkQuad quad = live_[i];
        LivePlane const& plane = live_planes_[i];
        for (std::size_t c : {std::size_t{1}, std::size_t{2}}) {
            Q16Vector const old = quad.corners[c];
            Q16Vector moved = CarMotion::apply(old, plane.car_slot, motions);
            if (plane.up[1] != 0) {
                // Keeps the corner in the plane through its old place with normal up, whatever
                // height the motion gave. For up = (0.6, 0.8, 0) and a move of 1 along x, rise is
                // 0.75 and the corner drops by 0.75.
                double const rise = ((static_cast<double>(moved[0]) - old[0]) * plane.up[0] +
                                     (static_cast<double>(moved[2]) - old[2]) * plane.up[2]) /
                                    plane.up[1];
                moved[1] = static_cast<std::int32_t>(static_cast<double>(old[1]) - std::round(rise));
            } else {
                moved[1] = old[1];
            }
            quad.corners[c] = moved;
        }
        out.quads.push_back(quad);
    }
    out.persistent = persistent_;
    out.live = live_.size();
    out.updates = updates_;
    out.emitted = emitted_;
}

SkidMarkPresentation SkidMarks::present(std::span<CarMotion const> motions) const
{
    SkidMarkPresentation out;
    present(out, motions);
    return out;
}

SkidMarkPresentation const& SkidMarks::current_presentation()
{
    presentation_.quads.clear();
    for (std::uint64_t i = 0; i < persistent_; ++i) {
        presentation_.quads.push_back(ring_[presented_index(i)].quad);
    }
    presentation_.quads.insert(presentation_.quads.end(), live_.begin(), live_.end());
    presentation_.persistent = persistent_;
    presentation_.live = live_.size();
    presentation_.updates = updates_;
    presentation_.emitted = emitted_;
    return presentation_;
}

void SkidMarks::reset()
{
    trails_ = {};
    live_.clear();
    live_planes_.clear();
    // ring_ and ring_cursor_ stay, so persistent_state() still hands over the old marks.
    persistent_ = 0;
}

SkidMarkPersistentState SkidMarks::persistent_state() const
{
    SkidMarkPersistentState state;
    state.marks = ring_;
    state.ring_cursor = ring_cursor_;
    state.track = track_;
    return state;
}

} // namespace varn::scene
