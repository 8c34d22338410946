/*
 * Wheels throw up loose particles, and cars drag clouds and spray; all of it ends up as sprites.
 * step() stores the car inputs and ages the particles, emit() makes new ones and sets each car
 * slot's cloud and spray, and present() reads that state without changing it. A particle's index
 * is either in free_ or in exactly one of the lists, and step() and allocate() move it between
 * them. Random values come from tables passed in by reference, so the order of cars and wheels
 * decides which values each one gets.
 */
#include "scene/effects/surface_effects.hpp"

#include "scene/effects/effect_math.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace varn::scene {

namespace {

constexpr std::array<std::int32_t, 10> track_variants{2, 1, 2, 0, 0, 2, 3, 2, 0, 3};
// Group 0 holds clouds and spray, and group l + 1 holds list l. The low five bits of the ids are
// 2, 3, 4, 5, 0 and 1, so each group gets its own bit in kind_mask.
constexpr std::array<std::uint32_t, 6> group_ids{1538, 515, 516, 517, 512, 513};
constexpr std::size_t first_group_limit = 199;

char const* const slot_error = "Surface effects support the original sixteen car slots";

// h scaled to unit length by 2^32 / s (s at least 1).
Q16Vector unit_by(Q16Vector const& h, std::int32_t s)
{
    // k is the reciprocal of s in Q16. For h = (3, 0, 4) and s = 5, all in Q16, k is 13107 and out
    // is about (0.6, 0, 0.8). Even with s = 1 the product fits in 64 bits, and the clamp catches
    // results that do not fit in 32.
    std::int64_t const k = (std::int64_t{1} << 32) / s;
    Q16Vector out{};
    for (std::size_t i = 0; i < 3; ++i) {
        out[i] = static_cast<std::int32_t>(std::clamp<std::int64_t>((h[i] * k) >> 16, INT32_MIN, INT32_MAX));
    }
    return out;
}

std::int32_t planar_length(std::int32_t x, std::int32_t z)
{
    return q16_sqrt(static_cast<std::uint32_t>(mul(x, x)) + static_cast<std::uint32_t>(mul(z, z)));
}

bool is_drive_wheel(CarEffectInput const& input, std::size_t wheel)
{
    bool const front = input.front_drive_share >= 0x8000;
    return front ? wheel < 2 : wheel >= 2;
}

std::uint8_t blend_alpha(std::uint8_t previous, std::uint8_t current, float t)
{
    float const p = previous;
    float const c = current;
    float value = (previous == 0 || current == 0) ? t * c + (1.0f - t) * p : p + t * (c - p);
    value = current >= previous ? std::min(value, c) : std::max(value, c);
    return static_cast<std::uint8_t>(std::round(value));
}

SurfaceSprite square_sprite(Q16Vector const& position, std::int32_t half_width, std::int32_t half_height,
                            std::uint8_t alpha, std::uint8_t brightness)
{
    SurfaceSprite sprite;
    sprite.position = position;
    sprite.lower = {-half_width, -half_height, 0};
    sprite.upper = {half_width, half_height, 0};
    sprite.alpha = alpha;
    sprite.brightness = brightness;
    return sprite;
}

} // namespace

SurfaceImages::SurfaceImages(AssetStore const& assets, TrackSceneContent const& content)
{
    std::uint32_t const track = content.selection.track;
    std::uint32_t const weather = content.selection.resolved_weather;
    if (track > 9 || weather < 1 || weather > 5) {
        throw std::runtime_error("Surface effects require an original track and resolved weather");
    }
    variant = track_variants[track];
    auto const v = static_cast<std::size_t>(variant);
    // Two entries depend on the track: track 6 has variant 3 and reads members 0, 4, 5, 7, 11 and
    // 12.
    std::array<std::size_t, 6> const members{0, v + 1, 5, 7, v + 8, 12};
    BfpArchive const archive = assets.archive("data/image640.bfp");
    for (std::size_t i = 0; i < images.size(); ++i) {
        auto const bytes = archive.member(members[i]).bytes();
        images[i].assign(bytes.begin(), bytes.end());
    }
}

// Keeps a pointer to tables, so they must outlive this object, and each draw moves a cursor that
// other users of the same tables also see.
SurfaceEffects::SurfaceEffects(CyclicRandomTables& tables, TrackSceneContent const& content,
                               bool light_particles)
    : tables_(&tables)
{
    std::uint32_t const weather = content.selection.resolved_weather;
    if (weather < 1 || weather > 5 || tables.cursor > 36) {
        throw std::runtime_error(
            "Surface effects require resolved original weather and a valid random-table cursor");
    }
    wet_ = weather == 3 || weather == 5;
    gravity_ = light_particles ? 0 : 131;
    constexpr std::array<std::uint8_t, 6> brightness{255, 255, 240, 180, 180, 160};
    brightness_ = brightness[weather];
    reset();
}

void SurfaceEffects::reset()
{
    for (auto& list : lists_) {
        list.clear();
    }
    free_.clear();
    for (std::size_t i = 0; i < pool_size; ++i) {
        // An index is held in one byte, so the pool cannot be larger than 256. The highest index
        // is handed out first, as allocate() takes from the back.
        free_.push_back(static_cast<std::uint8_t>(i));
    }
    for (SurfaceSlot& slot : slots_) {
        slot = SurfaceSlot{};
        for (WheelEffectInput& wheel : slot.input.wheels) {
            wheel.axis_a = {q16_one, 0, 0};
            wheel.axis_b = {0, 0, q16_one};
        }
    }
}

std::int32_t SurfaceEffects::allocate(std::size_t list)
{
    // free_ must not be empty; gravel() and dust_or_earth() test this before they call. The index
    // goes to the front of the list, so newer particles are presented before older ones.
    std::uint8_t const index = free_.back();
    free_.pop_back();
    lists_[list].insert(lists_[list].begin(), index);
    SurfaceParticle& p = particles_[index];
    p = SurfaceParticle{};
    p.alpha = 255;
    p.previous_alpha = 255;
    emitted_ += 1;
    return index;
}

void SurfaceEffects::step(CarEffectInput const* inputs, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        if (inputs[i].car_slot > 15) {
            throw std::runtime_error(slot_error);
        }
        // Inputs are stored before the particles move, because list 3 is held near the wheel's
        // latest position.
        slots_[inputs[i].car_slot].input = inputs[i];
    }
    updates_ += 1;
    for (std::size_t l = 0; l < lists_.size(); ++l) {
        auto& list = lists_[l];
        for (auto it = list.begin(); it != list.end();) {
            SurfaceParticle& p = particles_[*it];
            // Lists 0 to 2 also end a particle once it is 6553 below its ground. That is the half
            // height gravel() gives it, so its top edge is then at or under the ground.
            bool const fell = l <= 2 && static_cast<std::int64_t>(p.ground) - p.position[1] > 6552;
            // Life is tested before it is lowered, so a particle with life 15 moves in up to 15
            // steps and is dropped in the sixteenth.
            if (p.life == 0 || fell) {
                free_.push_back(*it);
                it = list.erase(it);
                continue;
            }
            p.moved = 1;
            p.previous_position = p.position;
            p.previous_size = p.size;
            p.previous_alpha = p.alpha;
            p.position = wrap_add(p.position, p.velocity);
            if (l <= 2) {
                p.velocity[1] = wrap_sub(p.velocity[1], gravity_);
                p.life -= 1;
            } else {
                // Size is also the sprite's half height, so raising the centre by the same growth
                // keeps the lower edge where it was.
                p.size = wrap_add(p.size, p.growth);
                p.position[1] = wrap_add(p.position[1], p.growth);
                // Cannot go below zero with the values from dust_or_earth(): 128 - 10 * 11 = 18
                // and 200 - 10 * 10 = 100.
                p.alpha = static_cast<std::uint8_t>(p.alpha - p.alpha_step);
                p.life -= 1;
                if (l == 3) {
                    CarEffectInput const& car = slots_[p.car_slot].input;
                    Q16Vector const& w = car.wheels[p.wheel & 3].position;
                    Q16Vector const& u = car.up;
                    // Splits the particle's offset from the wheel into a part along the car's up
                    // and the rest. Only the rest, away, is limited, so the particle stays inside
                    // a cylinder about the wheel.
                    std::int32_t const e = dot(u, wrap_sub(p.position, w));
                    Q16Vector const foot = wrap_add(w, scale(u, e));
                    Q16Vector const away = wrap_sub(p.position, foot);
                    std::int32_t const length = q16_length(away);
                    // Life has already been lowered, so the radius goes from 458750 - 45875 * 9 =
                    // 45875, about 0.7, on the first step to 458750, about 7, on the last. It is
                    // above zero, so a length beyond it meets unit_by()'s need for at least 1.
                    std::int32_t const radius = 458750 - 45875 * static_cast<std::int32_t>(p.life);
                    if (length > radius) {
                        p.position = wrap_add(foot, scale(unit_by(away, length), radius));
                    }
                }
            }
            ++it;
        }
    }
}

void SurfaceEffects::emit(CarEffectInput const* inputs, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        emit_car(inputs[i]);
    }
}

void SurfaceEffects::emit_car(CarEffectInput const& input)
{
    if (input.car_slot > 15) {
        throw std::runtime_error(slot_error);
    }
    SurfaceSlot& slot = slots_[input.car_slot];
    slot.input = input;
    auto switch_off = [&] {
        slot.spray = {};
        slot.cloud_active = 0;
        slot.spray_active = 0;
    };
    // In the wet the cloud and spray are built anew on each call. In the dry the cloud carries
    // over, which lets cloud() change its alpha gradually.
    if (wet_) {
        switch_off();
    }
    if (input.gate == 0) {
        switch_off();
        return;
    }
    Q16Vector const& v = input.velocity;
    Q16Vector const& up = input.up;
    // Takes out only motion away from the surface; a velocity into it is kept whole.
    std::int32_t const along = dot(v, up);
    Q16Vector const h = along > 0 ? wrap_sub(v, scale(up, along)) : v;
    std::int32_t const s = q16_sqrt(squared_length(h));
    if (s == 0) {
        return;
    }
    Q16Vector const n = unit_by(h, s);
    if (input.spray_only != 0) {
        if (wet_ && s >= 1) {
            cloud(slot, n, s);
        }
        return;
    }
    WheelEffectInput const& first = input.wheels[0];
    bool const lifted = static_cast<std::int64_t>(first.position[1]) - first.ground_height > 0x7fff;
    if ((input.recovering != 0 && lifted) || s < 1 || input.surface == 0) {
        return;
    }
    // spray() works for the whole car, so it runs at most once per call and its result serves the
    // other class 0 wheels.
    enum class Spray { untried, made, failed } spray_state = Spray::untried;
    for (std::size_t w = 0; w < 4; ++w) {
        WheelEffectInput const& wheel = input.wheels[w];
        if (std::llabs(static_cast<long long>(wheel.position[1]) - wheel.ground_height) > 13106) {
            continue;
        }
        switch (wheel.surface_class) {
        case 2:
            gravel(slot, w, false, v);
            break;
        case 3:
            if (is_drive_wheel(input, w)) {
                gravel(slot, w, true, v);
                if (!wet_) {
                    dust_or_earth(slot, w, true, v);
                }
            }
            break;
        case 0:
            if (wet_) {
                if (spray_state == Spray::untried) {
                    spray_state = spray(slot, h, s) ? Spray::made : Spray::failed;
                }
                if (spray_state == Spray::made) {
                    slot.spray[w] = 1;
                }
            } else {
                dust_or_earth(slot, w, false, v);
            }
            break;
        default:
            break;
        }
    }
    // Called even when no wheel made anything, because a dry cloud must go on fading after the car
    // leaves the gravel.
    cloud(slot, n, s);
}

void SurfaceEffects::gravel(SurfaceSlot& slot, std::size_t w, bool grass, Q16Vector const& v)
{
    CarEffectInput const& input = slot.input;
    WheelEffectInput const& wheel = input.wheels[w];
    std::int32_t const a = wheel.slip_a;
    std::int32_t const b = wheel.slip_b;
    if (a == 0 || free_.empty()) {
        return;
    }
    // Slip along axis_a with the sign of the drive throws nothing unless the slip along axis_b is
    // at least as large.
    bool const same_sign = (a > 0 && input.drive_direction > 0) || (a < 0 && input.drive_direction < 0);
    if (same_sign && std::llabs(static_cast<long long>(b)) < std::llabs(static_cast<long long>(a))) {
        return;
    }
    Q16Vector const& A = wheel.axis_a;
    Q16Vector const& B = wheel.axis_b;
    std::int32_t const sx = wrap_add(mul(a, A[0]), mul(b, B[0]));
    std::int32_t const sz = wrap_add(mul(a, A[2]), mul(b, B[2]));
    std::int32_t const length = planar_length(sx, sz);
    if (length <= 0) {
        return;
    }
    CyclicRandomTables& t = *tables_;
    t.advance();
    auto const u = static_cast<std::int32_t>((raw_product(B[0], v[0]) + raw_product(B[2], v[2])) >> 16);
    // Speed rises with slip up to a cap: 145489 is about 2.22 and 18350 about 0.28, so a slip
    // length of about 0.45 gives the full 0.28, and 0.225 gives about 0.14.
    std::int32_t const speed = mul(std::min(mul(length, 145489), 65536), 18350);
    auto const k = static_cast<std::int32_t>((std::int64_t{1} << 32) / length);
    std::int32_t const nx = mul(sx, k);
    std::int32_t const nz = mul(sz, k);
    std::int32_t const turn = mul(t.signed_fractions[t.cursor], 6553);
    Q16Vector velocity{};
    velocity[0] = wrap_sub(wrap_add(mul(speed, nx), mul(B[0], u)), mul(turn, mul(speed, nz)));
    velocity[2] = wrap_add(wrap_add(mul(speed, nz), mul(B[2], u)), mul(turn, mul(speed, nx)));
    velocity[1] = mul(speed, mul(t.fractions[t.cursor], 39321));
    std::int32_t const forward = rounded_dot(velocity, input.forward);
    std::int32_t const across = rounded_dot(velocity, input.side);
    bool const backward = w < 2 ? forward < 0 : forward > 0;
    bool const inward = (w == 0 || w == 2) ? across < 0 : across > 0;
    // Both tests must hold for the particle to be dropped, so one thrown backward but outward
    // stays. The cursor still advances, so a dropped particle uses up as many table entries as a
    // made one.
    if (backward && inward) {
        t.advance();
        return;
    }
    // In the wet the cursor's parity splits gravel between lists 0 and 2; in the dry it all goes
    // to list 2.
    std::size_t const list = grass ? 1 : ((wet_ && t.cursor % 2 == 0) ? 0 : 2);
    SurfaceParticle& p = particles_[static_cast<std::size_t>(allocate(list))];
    p.position = {wheel.position[0], wheel.ground_height, wheel.position[2]};
    p.ground = wheel.ground_height;
    p.velocity = velocity;
    p.size = 6553;
    p.life = 15;
    p.car_slot = input.car_slot;
    p.wheel = static_cast<std::uint8_t>(w);
    p.gate = input.gate;
    t.advance();
}

void SurfaceEffects::dust_or_earth(SurfaceSlot& slot, std::size_t w, bool earth, Q16Vector const& v)
{
    CarEffectInput const& input = slot.input;
    WheelEffectInput const& wheel = input.wheels[w];
    std::int32_t const sx = wrap_add(mul(wheel.slip_a, wheel.axis_a[0]), mul(wheel.slip_b, wheel.axis_b[0]));
    std::int32_t const sz = wrap_add(mul(wheel.slip_a, wheel.axis_a[2]), mul(wheel.slip_b, wheel.axis_b[2]));
    std::int32_t const c = earth ? -32768 : 0;
    Q16Vector const r{wrap_add(sx, mul(c, v[0])), mul(c, v[1]), wrap_add(sz, mul(c, v[2]))};
    // Earth first takes half the car's velocity off the slip and starts above 0.05; dust uses the
    // slip alone and starts above 0.35.
    std::int32_t const excess = q16_sqrt(squared_length(r)) - (earth ? 3276 : 22937);
    if (excess <= 0 || free_.empty()) {
        return;
    }
    std::size_t source = w;
    Q16Vector at{};
    std::int32_t size = 6553;
    if (earth) {
        // Earth may come off the other axle: (w + 2) & 3 turns 2 into 0 and 3 into 1. An odd wheel
        // stays odd, so the sign of push, chosen from w, also fits source.
        bool const other =
            input.front_drive_share < 0x8000 ? input.drive_direction < 0 : input.drive_direction > 0;
        if (other) {
            source = (w + 2) & 3;
        }
        std::int32_t const push = (w == 1 || w == 3) ? 26214 : -26214;
        at = {wrap_add(input.wheels[source].position[0], mul(input.side[0], push)), 0,
              wrap_add(input.wheels[source].position[2], mul(input.side[2], push))};
        size = 5242;
    } else {
        at = {wheel.position[0], 0, wheel.position[2]};
    }
    at[1] = wrap_add(input.wheels[source].ground_height, size);
    CyclicRandomTables& t = *tables_;
    std::int32_t const j = t.signed_fractions[t.cursor];
    std::int32_t const drift = mul(earth ? 3276 : 1310, j);
    std::int32_t const l = planar_length(r[0], r[2]);
    Q16Vector velocity{};
    if (l != 0) {
        velocity[0] = mul(q16_div(wrap_sub(0, r[2]), l), drift);
        velocity[2] = mul(q16_div(r[0], l), drift);
    }
    // The 64-bit type keeps excess * 100 from overflowing. Dust reaches full growth almost at
    // once: an excess of 1000 gives m = 100000, past 65536, hence f + 3932; an excess of 300 gives
    // 30000 and, with f = 0, a growth of about 1800.
    std::int64_t const m = earth ? excess / 2 : static_cast<std::int64_t>(excess) * 100;
    std::int32_t const f = mul(j, earth ? 3276 : 655);
    std::int32_t const growth = m > 65536 ? f + 3932 : mul(static_cast<std::int32_t>(m) + f, 3932);

    SurfaceParticle& p = particles_[static_cast<std::size_t>(allocate(earth ? 4 : 3))];
    p.position = at;
    p.velocity = velocity;
    p.size = size;
    p.growth = growth;
    p.life = 10;
    p.alpha = earth ? 200 : 128;
    p.alpha_step = earth ? 10 : 11;
    p.car_slot = input.car_slot;
    p.wheel = static_cast<std::uint8_t>(source);
    p.gate = input.gate;
    p.ground = input.wheels[source].ground_height;
    t.advance();
}

bool SurfaceEffects::spray(SurfaceSlot& slot, Q16Vector const& h, std::int32_t s)
{
    CarEffectInput const& input = slot.input;
    Q16Vector const& x = input.wheels[2].axis_a;
    std::int32_t const d = dot(x, h);
    std::int32_t const drive = input.drive_direction;
    std::int32_t q = s;
    // Spray fails when d and the drive have opposite signs. For travel against x with reverse
    // drive q is negative, which turns scaled round so that it points along x again.
    if (d < 1) {
        if ((d != 0 && drive > 0) || s < 1) {
            return false;
        }
        q = drive < 0 ? -s : s;
    } else if (drive < 0 || s < 1) {
        return false;
    }
    std::int64_t const k = (std::int64_t{1} << 32) / q;
    Q16Vector scaled{};
    for (std::size_t i = 0; i < 3; ++i) {
        scaled[i] =
            static_cast<std::int32_t>(std::clamp<std::int64_t>((h[i] * k) >> 16, INT32_MIN, INT32_MAX));
    }
    std::int32_t const angle = cosine_angle(dot(x, scaled));
    std::int64_t const r = std::llabs(static_cast<long long>(angle) - 1024) * 5760;
    // A distance of 1023 from 1024 gives 5892480 and passes; a distance of 1024 gives 5898240 and
    // fails.
    if (r > 5898112) {
        return false;
    }
    slot.spray_active = 1;
    std::int64_t const g = std::min<std::int64_t>(2 * static_cast<std::int64_t>(s), 65536);
    // At full g this is 100 when r is 0 and falls to 1 at the largest r let through. g is full
    // from a speed of 0.5 up.
    slot.spray_amount = static_cast<std::int32_t>(((65536 - (r * 720 >> 16)) * 100 * g >> 16) / 65536);
    slot.spray_step = 5 + static_cast<std::int32_t>(15 * g / 65536);
    slot.spray_growth = mul(static_cast<std::int32_t>(g), 6553);
    slot.spray_drift = scale(x, std::clamp(wrap_sub(0, d), -19660, 19660));
    return true;
}

void SurfaceEffects::cloud(SurfaceSlot& slot, Q16Vector const& n, std::int32_t s)
{
    CarEffectInput const& input = slot.input;
    CyclicRandomTables& t = *tables_;
    bool const gravel = std::any_of(input.wheels.begin(), input.wheels.end(),
                                    [](WheelEffectInput const& w) { return w.surface_class == 2; });
    std::int32_t g = 0;
    if (!wet_) {
        // Only gravel can start a dry cloud; one already active goes on without it until its alpha
        // reaches 0.
        if (slot.cloud_active == 0 && !gravel) {
            return;
        }
        if (s <= 13107) {
            slot.cloud_active = 0;
            slot.cloud_alpha = 0;
            return;
        }
        std::int32_t target = 0;
        if (gravel) {
            target = 254;
            t.advance();
        }
        // Alpha moves by at most 10 a call, so a cloud needs 26 calls to reach 254 from 0 and as
        // many to fade out.
        slot.cloud_alpha = std::clamp(target, slot.cloud_alpha - 10, slot.cloud_alpha + 10);
        if (slot.cloud_alpha == 0) {
            slot.cloud_active = 0;
            return;
        }
        g = std::min(s - 13107, 65536);
        slot.cloud_alpha2 = mul(slot.cloud_alpha, 58982);
    } else {
        if (s <= 13107) {
            return;
        }
        g = std::min(s - 13107, 65536);
        std::int32_t const v = 50 * g;
        std::int32_t const k = v - 10 * t.current();
        t.advance();
        // The random part is left out when it would bring alpha to 10 or less. With g = 65536 and
        // a table value of 32768, k is 2949120, so cloud_alpha is 45 and cloud_alpha2, nine tenths
        // of k, is 40.
        if (k <= 655360) {
            slot.cloud_alpha = v >> 16;
            if (slot.cloud_alpha == 0) {
                slot.cloud_active = 0;
                return;
            }
            slot.cloud_alpha2 = static_cast<std::int32_t>(static_cast<std::int64_t>(v) * 29491 >> 31);
        } else {
            slot.cloud_alpha = k >> 16;
            slot.cloud_alpha2 = static_cast<std::int32_t>(static_cast<std::int64_t>(k) * 29491 >> 31);
        }
    }
    slot.cloud_size = mul(g, 29491) - mul(t.current(), 6553) + 32768;
    t.advance();
    slot.cloud_size2 = mul(slot.cloud_size, 78643);
    slot.cloud_active = 1;
    std::int32_t const f = -(3 * g / 2);
    // Adding cloud_size2 and taking off cloud_size gives each cloud a centre its own size above
    // the base, since first[1] is raised by cloud_size below. The second cloud trails by up to 1.5
    // along the travel.
    slot.cloud_offset = {mul(f, n[0]), wrap_sub(wrap_add(slot.cloud_size2, mul(f, n[1])), slot.cloud_size),
                         mul(f, n[2])};
    // lift is the height of the car's position above wheel 0 along up; taking it off brings the
    // cloud down to wheel level, one bounding radius behind the travel.
    std::int32_t const lift = dot(input.up, wrap_sub(input.position, input.wheels[0].position));
    Q16Vector first =
        wrap_sub(wrap_sub(input.position, scale(n, input.bounding_radius)), scale(input.up, lift));
    first[1] = wrap_add(first[1], slot.cloud_size);
    slot.cloud_first = first;
    slot.cloud_second = wrap_add(first, slot.cloud_offset);
}

void SurfaceEffects::present(SurfacePresentation& out, std::span<CarMotion const> motions, std::uint8_t mask,
                             float fraction) const
{
    float const t = checked_fraction(fraction, "Surface presentation requires a finite fraction");
    for (std::size_t g = 0; g < out.groups.size(); ++g) {
        out.groups[g].id = group_ids[g];
        out.groups[g].sprites.clear();
    }
    auto& trails = out.groups[0].sprites;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        SurfaceSlot const& slot = slots_[i];
        // The group is capped at 199. Clouds are added before spray, so if sixteen cars ask for 32
        // clouds and 192 spray sprites, spray is what gets left out.
        if (slot.cloud_active == 0 || (slot.input.gate & mask) == 0 || trails.size() >= first_group_limit) {
            continue;
        }
        auto const id = static_cast<std::int32_t>(i);
        trails.push_back(square_sprite(CarMotion::apply(slot.cloud_first, id, motions), slot.cloud_size,
                                       mul(slot.cloud_size, 91750),
                                       static_cast<std::uint8_t>(slot.cloud_alpha), brightness_));
        if (slot.input.second_cloud != 0 && trails.size() < first_group_limit - 1) {
            trails.push_back(square_sprite(CarMotion::apply(slot.cloud_second, id, motions), slot.cloud_size2,
                                           mul(slot.cloud_size2, 91750),
                                           static_cast<std::uint8_t>(slot.cloud_alpha2), brightness_));
        }
    }
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        SurfaceSlot const& slot = slots_[i];
        if (slot.spray_active == 0 || (slot.input.gate & mask) == 0) {
            continue;
        }
        for (std::size_t w = 0; w < 4; ++w) {
            std::int32_t a = slot.spray_amount;
            if (slot.spray[w] == 0 || a <= 0) {
                continue;
            }
            Q16Vector const& wheel = slot.input.wheels[w].position;
            Q16Vector point = CarMotion::apply({wheel[0], wrap_add(wheel[1], 6553), wheel[2]},
                                               static_cast<std::int32_t>(i), motions);
            std::int32_t half = 13107;
            for (int k = 0; k < 3 && trails.size() < first_group_limit; ++k) {
                if (k > 0) {
                    // Each further sprite is fainter, further along the drift, higher and wider.
                    // Starting at 100 with a step of 20, the alphas are 100, 80 and 60.
                    a -= slot.spray_step;
                    if (a <= 0) {
                        break;
                    }
                    point = wrap_add(point, slot.spray_drift);
                    point[1] = wrap_add(point[1], slot.spray_growth);
                    half = wrap_add(half, slot.spray_growth);
                }
                trails.push_back(
                    square_sprite(point, half, 13107, static_cast<std::uint8_t>(a), brightness_));
            }
        }
    }
    for (std::size_t l = 0; l < lists_.size(); ++l) {
        auto& sprites = out.groups[l + 1].sprites;
        for (std::uint8_t index : lists_[l]) {
            SurfaceParticle const& p = particles_[index];
            if ((p.gate & mask) == 0) {
                continue;
            }
            Q16Vector position = p.position;
            std::int32_t size = p.size;
            std::uint8_t alpha = p.alpha;
            // A particle that has not been stepped has no earlier state to blend from, so it moves
            // with its car instead.
            if (p.moved == 0) {
                position = CarMotion::apply(p.position, p.car_slot, motions);
            } else if (t != 1.0f) {
                position = blend_q16(p.previous_position, p.position, t);
                size = blend_q16(p.previous_size, p.size, t);
                alpha = blend_alpha(p.previous_alpha, p.alpha, t);
            }
            sprites.push_back(square_sprite(position, size, size, alpha, brightness_));
        }
    }
    out.updates = updates_;
    out.emitted = emitted_;
    out.particles = pool_size - free_.size();
    out.trails = trails.size();
    out.kind_mask = 0;
    for (SurfaceGroup const& group : out.groups) {
        if (!group.sprites.empty()) {
            out.kind_mask |= 1u << (group.id & 31);
        }
    }
}

SurfacePresentation SurfaceEffects::present(std::span<CarMotion const> motions, std::uint8_t mask,
                                            float fraction) const
{
    SurfacePresentation out;
    present(out, motions, mask, fraction);
    return out;
}

SurfacePresentation const& SurfaceEffects::current_presentation(std::uint8_t mask)
{
    // No motions and a fraction of 1 show the last stepped state. The reference points at one
    // buffer that the next call refills.
    present(presentation_, {}, mask, 1.0f);
    return presentation_;
}

} // namespace varn::scene
