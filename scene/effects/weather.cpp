/*
 * Simulates rain, snow or falling animals in a cube twelve units wide that follows the camera,
 * together with wind gusts and, in a storm, lightning and delayed thunder. step_wind computes the
 * wind that step then adds to the fall velocity, so it has to run first if a step is to use its
 * own wind. step keeps the old state, moves the particles and rebuilds the drawable records;
 * present only reads both states and blends them. Gusts, sprite variants and lightning draw from
 * one shared random table, so the number and order of draws affect everything drawn later.
 */
#include "scene/effects/weather.hpp"

#include "scene/effects/effect_math.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace varn::scene {

namespace {

// The row is the flash kind and the column is the countdown, which runs from 5 down to 0, so each
// row plays from right to left: kind 0 gives 180, 0, 180, 140, 100, 60.
constexpr std::array<std::array<std::uint8_t, 6>, 2> flash_alpha{
    {{60, 100, 140, 180, 0, 180}, {60, 100, 140, 180, 0, 0}}};

std::int32_t fixed_coordinate(double value, bool truncate)
{
    double const scaled = truncate ? std::trunc(value * 65536.0) : std::nearbyint(value * 65536.0);
    // Checked before the cast because converting a NaN or an out-of-range double to an integer is
    // undefined.
    if (!std::isfinite(scaled) || scaled < -2147483648.0 || scaled > 2147483647.0) {
        throw std::runtime_error("Weather camera is outside original fixed coordinates");
    }
    return static_cast<std::int32_t>(scaled);
}

// The anchor of the particle cube: ten units along the viewing axis.
Q16Vector anchor_of(WeatherCamera const& camera)
{
    Q16Vector out{};
    for (std::size_t i = 0; i < 3; ++i) {
        // The product is formed unsigned so that a large axis wraps instead of overflowing a
        // signed integer.
        out[i] = wrap_add(camera.position[i],
                          static_cast<std::int32_t>(static_cast<std::uint32_t>(camera.axis[i]) * 10u));
    }
    return out;
}

// Maps a table value of 0..65535 to 50..99 steps; 32768 gives 75.
std::int32_t gust_rule(std::int32_t v)
{
    return 50 + static_cast<std::int32_t>(static_cast<std::int64_t>(50) * v / 65536);
}

// Folds an offset from the anchor back into -6..6 units by whole cube widths of 0xc0000: 0x60001
// becomes -0x5ffff, while exactly 0x60000 stays. The flag is set but not cleared here, so one flag
// can collect all three axes. The 64-bit value keeps the added bias from overflowing.
std::int32_t wrap_component(std::int32_t r, bool& wrapped)
{
    std::int64_t const value = r;
    if (value > 0x60000) {
        wrapped = true;
        return static_cast<std::int32_t>(value - 0xc0000 * ((value + 0x5ffff) / 0xc0000));
    }
    if (value < -0x60000) {
        wrapped = true;
        return static_cast<std::int32_t>(value + 0xc0000 * ((0x5ffff - value) / 0xc0000));
    }
    return r;
}

} // namespace

WeatherCamera make_weather_camera(CameraView const& view)
{
    auto const& m = view.matrix;
    auto at = [&](int r, int c) { return m[static_cast<std::size_t>(4 * r + c)]; };
    float const det = at(0, 0) * (at(1, 1) * at(2, 2) - at(1, 2) * at(2, 1)) -
                      at(0, 1) * (at(1, 0) * at(2, 2) - at(1, 2) * at(2, 0)) +
                      at(0, 2) * (at(1, 0) * at(2, 1) - at(1, 1) * at(2, 0));
    if (!std::isfinite(det) || det == 0.0f) {
        throw std::runtime_error("Weather requires an invertible camera basis");
    }
    std::array<std::array<float, 3>, 3> cofactor{};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // Taking the next two rows and columns cyclically gives each cofactor its sign without
            // a separate alternating factor.
            int const r0 = (r + 1) % 3;
            int const r1 = (r + 2) % 3;
            int const c0 = (c + 1) % 3;
            int const c1 = (c + 2) % 3;
            cofactor[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] =
                at(r0, c0) * at(r1, c1) - at(r0, c1) * at(r1, c0);
        }
    }
    std::array<std::array<double, 3>, 3> inverse{};
    for (std::size_t r = 0; r < 3; ++r) {
        for (std::size_t c = 0; c < 3; ++c) {
            // The swapped indices transpose the cofactors, which over the determinant gives the
            // inverse.
            inverse[r][c] = static_cast<double>(cofactor[c][r]) / static_cast<double>(det);
        }
    }
    std::array<double, 3> position{};
    for (std::size_t c = 0; c < 3; ++c) {
        double sum = 0.0;
        for (std::size_t r = 0; r < 3; ++r) {
            // The translation sits in elements 12 to 14 and vectors are rows, so the camera
            // position is the negated translation times the inverse.
            sum += static_cast<double>(m[12 + r]) * inverse[r][c];
        }
        position[c] = -sum;
    }
    WeatherCamera out;
    for (std::size_t i = 0; i < 3; ++i) {
        out.position[i] = fixed_coordinate(position[i], false);
        out.axis[i] = fixed_coordinate(inverse[2][i], false);
        // The two sprite axes are truncated toward zero, whereas the position and viewing axis are
        // rounded.
        out.first[i] = fixed_coordinate(inverse[0][i], true);
        out.second[i] = fixed_coordinate(inverse[1][i], true);
    }
    return out;
}

Weather::Weather(CyclicRandomTables& tables, TrackSceneContent const& content, SourceRandom& random,
                 WeatherCamera const& camera, bool light_particles,
                 std::optional<WeatherPersistentState> state)
    : tables_(&tables), weather_(content.selection.resolved_weather)
{
    if (weather_ < 1 || weather_ > 5 || tables.cursor > 36) {
        throw std::runtime_error(
            "Weather requires resolved original weather and a valid shared random-table cursor");
    }
    wet_ = weather_ == 3 || weather_ == 5;
    snow_ = weather_ == 4;
    storm_ = weather_ == 5;
    std::size_t count = 0;
    // Sprites win over streaks: a storm with cats_and_dogs set gets 25 animals, not 10 streaks.
    // Weathers 1 and 2 keep a count of 0 and have wind only.
    if (snow_ || (wet_ && content.selection.cats_and_dogs)) {
        count = 25;
        sprite_mode_ = true;
    } else if (storm_) {
        count = 10;
    } else if (weather_ == 3) {
        count = 90;
    }
    anchor_ = anchor_of(camera);

    if (count == 0) {
        // Without particles the whole wind and thunder state carries on. With no state all
        // counters are 0 and calm_ is false, so the first step_wind goes straight into a calm.
        if (state) {
            current_.wind = state->wind;
            strength_ = state->strength;
            target_strength_ = state->target_strength;
            heading_ = state->heading;
            target_heading_ = state->target_heading;
            gust_steps_ = state->gust_steps;
            gust_end_ = state->gust_end;
            gust_change_ = state->gust_change;
            calm_countdown_ = state->calm_countdown;
            calm_ = state->calm != 0;
            thunder_countdown_ = state->thunder_countdown;
            thunder_strength_ = state->thunder_strength;
            pending_thunder_strength_ = state->pending_thunder_strength;
            thunder_due_ = state->thunder_due;
        }
        return;
    }

    shade_.assign(count, 0);
    variant_.assign(count, 0);
    current_.particles.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        auto coordinate = [&](std::size_t axis) {
            // A draw of 0 puts the particle 6 units below the anchor on that axis and a draw of
            // 32767 puts it 6 units above.
            std::int64_t const fraction = static_cast<std::int64_t>(random.next()) * 65536 / 32767;
            return static_cast<std::int32_t>(static_cast<std::int64_t>(anchor_[axis]) - 393216 +
                                             fraction * 12);
        };
        Q16Vector& p = current_.particles[i];
        // The draws go x, z, y; another order would place the particles differently for the same
        // seed.
        p[0] = coordinate(0);
        p[2] = coordinate(2);
        p[1] = coordinate(1);
        if (sprite_mode_) {
            variant_[i] = tables.current() > 0x8000 ? 1 : 0;
            tables.advance();
        }
    }
    // Units per step in 16.16: sprites fall 0.4 and streaks 0.6, or a tenth of that with light
    // particles.
    std::int32_t fall = sprite_mode_ ? (light_particles ? 2621 : 26214) : (light_particles ? 3932 : 39321);
    velocity_ = {0, content.selection.rain_falls_up ? fall : -fall, 0};

    // Unlike gust_rule, this clamps the lower half of the table range to 50; 49152 gives 75.
    gust_end_ =
        std::max<std::int32_t>(50, static_cast<std::int32_t>(std::int64_t{100} * tables.current() / 65536));
    tables.advance();
    gust_change_ =
        std::max<std::int32_t>(50, static_cast<std::int32_t>(std::int64_t{100} * tables.current() / 65536));
    calm_ = true;
    calm_countdown_ = 80;

    // With particles only the thunder is taken over; the wind starts again from zero in the
    // 80-step calm set above.
    if (state) {
        thunder_countdown_ = state->thunder_countdown;
        thunder_strength_ = state->thunder_strength;
        pending_thunder_strength_ = state->pending_thunder_strength;
        thunder_due_ = state->thunder_due;
    }
    // Fills the records and makes both states equal, so present works before the first step.
    build_records();
    previous_ = current_;
    jumped_.assign(count, 0);
}

// Alternates calm and gusts. A calm ends once gust_steps_ reaches gust_change_ and the countdown
// of 80 has run out. During a gust the countdown is already 0, so if gust_change_ is below
// gust_end_ a new heading and strength are picked without a calm between; otherwise the gust ends
// at gust_end_.
ThunderRequest Weather::step_wind()
{
    // Read before the flag is cleared, so thunder that lightning_step marks due is reported
    // exactly once, by the next call.
    ThunderRequest const result{pending_thunder_strength_, thunder_due_ != 0};
    thunder_due_ = 0;
    CyclicRandomTables& t = *tables_;
    if (gust_steps_ >= gust_end_ && !calm_) {
        target_strength_ = 0;
        gust_change_ = gust_rule(t.current());
        t.advance();
        gust_end_ = gust_rule(t.current());
        t.advance();
        calm_ = true;
        calm_countdown_ = 80;
        gust_steps_ = 0;
    } else if (gust_steps_ >= gust_change_ && calm_countdown_ == 0) {
        target_heading_ = static_cast<std::uint16_t>(t.current() / 16);
        t.advance();
        std::int32_t const v = t.current();
        // For a table value of 40000 the target is 20000 in weathers 1 and 2, 40000 in weather 3
        // and 10000 in weathers 4 and 5.
        if (weather_ <= 2) {
            target_strength_ = v / 2;
        } else if (weather_ == 3) {
            target_strength_ = 2 * (v / 2);
        } else {
            target_strength_ = (v / 2) / 2;
        }
        t.advance();
        gust_end_ = gust_rule(t.current());
        t.advance();
        gust_change_ = gust_rule(t.current());
        t.advance();
        calm_ = false;
        gust_steps_ = 0;
    } else {
        gust_steps_ += 1;
        if (calm_countdown_ > 0) {
            calm_countdown_ -= 1;
        }
    }
    // Moves by 327 per step and snaps to the target when closer, so it cannot overshoot: from 0 to
    // 32768 takes 100 full moves and a last one of 68.
    std::int64_t const gap = static_cast<std::int64_t>(target_strength_) - strength_;
    if (gap > 326) {
        strength_ += 327;
    } else if (gap < -326) {
        strength_ -= 327;
    } else {
        strength_ = target_strength_;
    }
    // The 16-bit signed difference picks the direction of turn, and the heading follows by 11 per
    // step in the same way.
    auto const turn = static_cast<std::int16_t>(static_cast<std::uint16_t>(target_heading_ - heading_));
    if (turn > 10) {
        heading_ = static_cast<std::uint16_t>(heading_ + 11);
    } else if (turn < -10) {
        heading_ = static_cast<std::uint16_t>(heading_ - 11);
    } else {
        heading_ = target_heading_;
    }
    current_.wind_updates += 1;
    current_.wind = {
        static_cast<std::int32_t>(static_cast<std::int64_t>(strength_) * q16_cos(heading_) >> 16), 0,
        static_cast<std::int32_t>(static_cast<std::int64_t>(strength_) * q16_sin(heading_) >> 16)};
    return result;
}

// A flash lasts six calls, countdown 5 to 0, and the seventh ends it. The countdown starts at 0,
// so the first call in a new storm begins a flash.
void Weather::lightning_step()
{
    CyclicRandomTables& t = *tables_;
    flash_countdown_ -= 1;
    if (!flashing_ && flash_countdown_ < 0) {
        flashing_ = true;
        flash_kind_ = t.current() > 0x7fff ? 1 : 0;
        t.advance();
        flash_countdown_ = 5;
    } else if (flashing_ && flash_countdown_ < 0) {
        flashing_ = false;
        // One draw sets the pause, the thunder delay and its strength, so sooner thunder is also
        // stronger: 0 gives 61 and 65536, 32768 gives 76 and 32768.
        std::int64_t const v = t.current();
        flash_countdown_ = 600 + static_cast<std::int32_t>(150 * v / 65536);
        thunder_countdown_ = 61 + static_cast<std::int32_t>(30 * v / 65536);
        thunder_strength_ = static_cast<std::int32_t>(65536 - v);
        t.advance();
    }
    if (thunder_countdown_ == 1) {
        thunder_due_ = 1;
        pending_thunder_strength_ = thunder_strength_;
        thunder_countdown_ = 0;
    } else if (thunder_countdown_ > 1) {
        thunder_countdown_ -= 1;
    }
    current_.lightning = 0;
    if (flashing_ && flash_countdown_ >= 0 && flash_countdown_ <= 5) {
        current_.lightning = flash_alpha[flash_kind_][static_cast<std::size_t>(flash_countdown_)];
    }
}

void Weather::step(WeatherCamera const& camera)
{
    // Must come before any change, since present blends from this copy.
    previous_ = current_;
    Q16Vector const next_anchor = anchor_of(camera);
    Q16Vector const d = wrap_sub(anchor_, next_anchor);
    std::uint32_t const horizontal =
        static_cast<std::uint32_t>(mul(d[0], d[0])) + static_cast<std::uint32_t>(mul(d[2], d[2]));
    std::uint32_t const whole = horizontal + static_cast<std::uint32_t>(mul(d[1], d[1]));
    // A camera move of more than 5 units counts as a cut, and no particle is blended across it.
    bool const jump = whole != 0 && q16_sqrt(whole) > 0x50000;
    Q16Vector const m = wrap_add(velocity_, current_.wind);
    current_.drift = {wrap_add(m[0], d[0]), m[1], wrap_add(m[2], d[2])};
    // After a horizontal cut the camera's share is dropped, or every streak would be stretched by
    // the length of the jump.
    if (!sprite_mode_ && horizontal != 0 && q16_sqrt(horizontal) > 0x50000) {
        current_.drift = m;
    }
    if (!current_.particles.empty()) {
        anchor_ = next_anchor;
        CyclicRandomTables& t = *tables_;
        for (std::size_t i = 0; i < current_.particles.size(); ++i) {
            Q16Vector& p = current_.particles[i];
            // Working relative to the new anchor lets a particle that leaves one face of the cube
            // re-enter at the opposite one.
            Q16Vector r = wrap_sub(wrap_add(p, m), next_anchor);
            bool wrapped = false;
            for (std::int32_t& component : r) {
                component = wrap_component(component, wrapped);
            }
            p = wrap_add(next_anchor, r);
            jumped_[i] = (jump || wrapped) ? 1 : 0;
            if (sprite_mode_) {
                if (wrapped) {
                    variant_[i] = t.current() > 0x8000 ? 1 : 0;
                }
                // Advances for each sprite, wrapped or not, so a step uses a fixed number of table
                // entries.
                t.advance();
            } else {
                std::int64_t const depth = static_cast<std::int64_t>(mul(camera.axis[0], r[0])) +
                                           mul(camera.axis[1], r[1]) + mul(camera.axis[2], r[2]);
                // Shade falls with distance along the viewing axis: 158 at the anchor, 108 from
                // about 6 units beyond it and 208 from about 6 units before it.
                std::int64_t const u = std::clamp<std::int64_t>((-depth * 10944) >> 16, -65536, 65536);
                shade_[i] = static_cast<std::uint8_t>((50 * u + 0x9e0000) >> 16);
            }
        }
    }
    if (storm_) {
        lightning_step();
    }
    // Runs last because the records use the new positions, drift, shades and variants.
    build_records();
    current_.updates += 1;
}

// Pushes one record per particle in particle order; present relies on the shared index.
void Weather::build_records()
{
    current_.streaks.clear();
    current_.sprites.clear();
    // Half extent of a sprite: 0.25 units for animals, about 0.05 for snow.
    std::int32_t const s = wet_ ? 16384 : 3276;
    for (std::size_t i = 0; i < current_.particles.size(); ++i) {
        Q16Vector const& p = current_.particles[i];
        if (sprite_mode_) {
            WeatherSprite sprite;
            sprite.position = p;
            sprite.lower = {-s, -s, 0};
            sprite.upper = {s, s, 0};
            sprite.image = snow_ ? 0 : (variant_[i] != 0 ? 1 : 2);
            current_.sprites.push_back(sprite);
        } else {
            current_.streaks.push_back(
                {wrap_add(p, current_.drift), p, 0x969696u | static_cast<std::uint32_t>(shade_[i]) << 24});
        }
    }
}

void Weather::present(WeatherPresentation& out, float fraction) const
{
    float const t = checked_fraction(fraction, "Weather presentation requires a finite fraction");
    // Wind, drift, lightning and counters stay those of the latest step; only positions and trails
    // are blended below.
    out = current_;
    if (t == 1.0f) {
        return;
    }
    for (std::size_t i = 0; i < out.particles.size(); ++i) {
        // Wrapped particles stay at their new place, as blending would sweep them across the cube.
        if (jumped_[i] != 0 || i >= previous_.particles.size()) {
            continue;
        }
        Q16Vector const blended = blend_q16(previous_.particles[i], current_.particles[i], t);
        out.particles[i] = blended;
        if (sprite_mode_) {
            out.sprites[i].position = blended;
        } else {
            out.streaks[i].trail = blend_q16(previous_.streaks[i].trail, current_.streaks[i].trail, t);
            out.streaks[i].position = blended;
        }
    }
}

WeatherPresentation Weather::present(float fraction) const
{
    WeatherPresentation out;
    present(out, fraction);
    return out;
}

// Leaves out the particles and the flash countdown, which a new Weather starts afresh.
WeatherPersistentState Weather::persistent_state() const
{
    WeatherPersistentState s;
    s.wind = current_.wind;
    s.strength = strength_;
    s.target_strength = target_strength_;
    s.heading = heading_;
    s.target_heading = target_heading_;
    s.gust_steps = gust_steps_;
    s.gust_end = gust_end_;
    s.gust_change = gust_change_;
    s.calm_countdown = calm_countdown_;
    s.calm = calm_ ? 1 : 0;
    s.thunder_countdown = thunder_countdown_;
    s.thunder_strength = thunder_strength_;
    s.pending_thunder_strength = pending_thunder_strength_;
    s.thunder_due = thunder_due_;
    return s;
}

WeatherImages::WeatherImages(AssetStore const& assets)
{
    BfpArchive const archive = assets.archive("data/image640.bfp");
    for (std::size_t i = 0; i < images.size(); ++i) {
        auto const bytes = archive.member(13 + i).bytes();
        // Copied because the archive is local to this constructor.
        images[i].assign(bytes.begin(), bytes.end());
    }
}

} // namespace varn::scene
