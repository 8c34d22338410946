/*
 * Makes, moves and presents the small triangles thrown off by broken signs and hard car impacts.
 * break_sign() and add_impact() fill one list of limited capacity, step() ages and moves it, and
 * present() blends between the last two steps. Shape, size, colour and velocity are read from
 * cyclic tables held by pointer; their cursor is shared state that each new fragment moves on, so
 * the order of calls decides how later fragments look.
 */
#include "scene/effects/fragments.hpp"

#include "scene/effects/effect_math.hpp"

#include <algorithm>
#include <stdexcept>

namespace varn::scene {

namespace {

constexpr std::array<std::array<std::array<std::uint8_t, 3>, 3>, 12> palette_colours{{
    {{{189, 189, 214}, {24, 0, 0}, {206, 5, 10}}},
    {{{181, 189, 206}, {132, 148, 156}, {24, 24, 24}}},
    {{{222, 16, 16}, {206, 0, 8}, {198, 0, 0}}},
    {{{214, 214, 214}, {49, 57, 132}, {214, 179, 8}}},
    {{{37, 44, 131}, {49, 82, 148}, {57, 49, 123}}},
    {{{206, 206, 214}, {206, 206, 214}, {170, 15, 21}}},
    {{{197, 173, 92}, {0, 100, 58}, {0, 51, 27}}},
    {{{247, 198, 0}, {16, 41, 165}, {247, 214, 8}}},
    {{{152, 129, 93}, {63, 63, 14}, {15, 15, 0}}},
    {{{247, 123, 140}, {235, 222, 206}, {247, 181, 198}}},
    {{{221, 231, 239}, {207, 217, 224}, {193, 202, 209}}},
    {{{247, 247, 247}, {214, 214, 222}, {231, 222, 231}}},
}};

// Weather 0 is never resolved; it keeps the colours as they are.
constexpr std::array<std::int32_t, 6> weather_factors{65536, 52428, 49152, 45875, 45875, 32768};

// Corner offsets in 16.16 from the point where a fragment is made; shaped() scales them before
// adding that point.
constexpr std::array<Triangle, 5> shapes{{
    {{{5668, -3244, -6225}, {1717, 23258, -1507}, {-6048, -14974, 7733}}},
    {{{9692, -3244, 6055}, {-4849, 20532, -3027}, {-4849, -20532, -3027}}},
    {{{4712, 1723, 570}, {-11593, 5321, -2994}, {7385, -11010, 2418}}},
    {{{1723, -1146, -2444}, {6848, 7785, -4639}, {-4731, -7510, 7084}}},
    {{{5629, -766, 340}, {-7589, 8447, 5983}, {2457, -11645, -6324}}},
}};

// A negative scale mirrors the triangle through its point; break_sign() can pass one, as it
// derives the scale from a signed fraction.
Triangle shaped(Q16Vector const& at, std::uint32_t shape, std::int32_t scale_q16)
{
    Triangle out{};
    for (std::size_t v = 0; v < 3; ++v) {
        out[v] = wrap_add(at, scale(shapes[shape][v], scale_q16));
    }
    return out;
}

// Gives the following table index, wrapping at the end, and leaves the cursor to the caller.
std::uint32_t next(std::uint32_t c)
{
    return (c + 1) % CyclicRandomTables::size;
}

} // namespace

std::uint32_t fragment_colour(std::uint32_t palette, std::uint32_t shade, std::uint32_t weather)
{
    if (palette >= palette_colours.size() || shade > 2) {
        throw std::out_of_range("Fragment colour requires an original palette0..11 and shade0..2");
    }
    auto const& rgb = palette_colours[palette][shade];
    std::int64_t factor = 65536;
    // Palette 11 skips the weather check along with the darkening, so any weather value is
    // accepted for it.
    if (palette != 11) {
        if (weather >= weather_factors.size()) {
            throw std::out_of_range("Fragment colour requires an original weather0..5");
        }
        factor = weather_factors[weather];
    }
    std::uint32_t colour = 0xff000000u;
    for (std::size_t channel = 0; channel < 3; ++channel) {
        // Each channel is scaled and truncated, then packed with red highest. Palette 0, shade 0
        // in weather 2 scales (189, 189, 214) by 0.75 to (141, 141, 160), giving 0xff8d8da0.
        auto const value = static_cast<std::uint32_t>((rgb[channel] * factor) >> 16);
        colour |= value << (16 - 8 * channel);
    }
    return colour;
}

// The tables are kept by pointer and must outlive this object. Light particles fall with about a
// tenth of the normal gravity in both classes.
Fragments::Fragments(CyclicRandomTables& tables, std::uint32_t weather, bool light_particles)
    : tables_(&tables), weather_(weather), heavy_gravity_(light_particles ? 196 : 1966),
      light_gravity_(light_particles ? 13 : 131)
{
    bool const tints_ok =
        std::all_of(tables.tints.begin(), tables.tints.end(), [](auto t) { return t <= 2; });
    // Tints serve as shades and the cursor as an index, so both are checked once here rather than
    // for each fragment.
    if (weather < 1 || weather > 5 || tables.cursor > 36 || !tints_ok) {
        throw std::runtime_error("Sign fragments require original weather and cyclic random tables");
    }
    fragments_.reserve(capacity);
}

std::optional<audio::ImpactEvent> Fragments::break_sign(Q16Vector const& axis, Q16Vector const& base,
                                                        Q16Vector const& car_velocity)
{
    // The inner min keeps the unsigned subtraction from wrapping.
    std::size_t const free = capacity - std::min(capacity, fragments_.size());
    if (free == 0) {
        return std::nullopt;
    }
    auto const n = static_cast<std::uint32_t>(std::min<std::size_t>(free, CyclicRandomTables::size));
    auto const root = static_cast<std::uint32_t>(q16_sqrt(n << 16));
    // The square root rounded up is the number of columns, so n cells fit in a grid of at most l
    // rows. For n = 37 the root is about 6.08 and l is 7.
    std::int32_t const l = static_cast<std::int32_t>((root + 0xffffu) >> 16);
    if (l == 0) {
        throw std::runtime_error("Original fixed reciprocal has a zero divisor");
    }
    // The grid starts 0.9 back along the axis and 1.8 above the base; columns then cover 1.8 along
    // the axis and rows go down. With l = 7 a row is 16852 raw units, about 0.26, lower than the
    // one before.
    Q16Vector const start{wrap_sub(base[0], mul(58983, axis[0])),
                          wrap_sub(wrap_add(base[1], 117966), mul(58983, axis[1])),
                          wrap_sub(base[2], mul(58983, axis[2]))};
    Q16Vector const column{mul(117966, axis[0]) / l, mul(117966, axis[1]) / l, mul(117966, axis[2]) / l};
    std::int32_t const row_step = -117966 / l;
    // Counts along a row first: with l = 7, index 36 is column 1 of row 5. The unsigned products
    // wrap where signed ones would overflow.
    auto cell_at = [&](std::uint32_t index) {
        auto const col = static_cast<std::int32_t>(index % static_cast<std::uint32_t>(l));
        auto const row = static_cast<std::int32_t>(index / static_cast<std::uint32_t>(l));
        Q16Vector cell = start;
        for (std::size_t k = 0; k < 3; ++k) {
            cell[k] = wrap_add(cell[k], static_cast<std::int32_t>(static_cast<std::uint32_t>(column[k]) *
                                                                  static_cast<std::uint32_t>(col)));
        }
        cell[1] = wrap_add(cell[1], static_cast<std::int32_t>(static_cast<std::uint32_t>(row_step) *
                                                              static_cast<std::uint32_t>(row)));
        return cell;
    };

    std::int32_t const vx = car_velocity[0];
    std::int32_t const vz = car_velocity[2];
    std::int32_t const g =
        q16_sqrt(static_cast<std::uint32_t>(mul(vx, vx)) + static_cast<std::uint32_t>(mul(vz, vz)));
    Q16Vector sound_at = start;
    // With no horizontal speed no fragment is made and the cursor stays put, but the event is
    // still returned, at the grid start and with strength 0.
    if (g > 0) {
        CyclicRandomTables& t = *tables_;
        for (std::uint32_t i = 0; i < n; ++i) {
            std::uint32_t const c = t.cursor;
            // Shifting by 14 instead of 16 multiplies by four, so the size is 2.8 times the
            // fraction: 0.5 gives 1.4.
            auto const q =
                static_cast<std::int32_t>(static_cast<std::int64_t>(t.signed_fractions[c]) * 45875 >> 14);
            Fragment f;
            f.triangle = shaped(cell_at(i), c % 5, q);
            std::uint32_t const c1 = next(c);
            std::uint32_t const c2 = next(c1);
            t.cursor = c2;
            // The car's velocity is scaled by the fraction plus 0.1, and a sideways part of up to
            // 0.4 of the speed per unit of signed fraction is added. Both components use the same
            // signed fraction, which keeps that part perpendicular to the car's motion. For vx =
            // 10.0, vz = 0 and both fractions 0.5, x gets about 6.0 and z about 2.0.
            f.velocity[0] =
                wrap_add(mul(vx, t.fractions[c] + 6553), mul(t.signed_fractions[c2], mul(-26214, vz)));
            f.velocity[2] =
                wrap_add(mul(vz, t.fractions[c] + 6553), mul(t.signed_fractions[c2], mul(26214, vx)));
            f.velocity[1] = mul(t.fractions[c1], mul(g, 39321));
            f.colour = fragment_colour(10, t.tints[c2], weather_);
            // Starting with equal positions makes present() draw a new fragment in place until the
            // first step moves it.
            f.previous = f.triangle;
            f.previous_colour = f.colour;
            f.floor = f.triangle[0][1];
            f.life = 200;
            f.light = 0;
            fragments_.push_back(f);
            t.advance();
        }
        // The sound comes from the cell after the last one filled: column 2 of row 5 for n = 37.
        sound_at = cell_at(n);
    }
    audio::ImpactEvent event;
    event.x = sound_at[0];
    event.y = sound_at[1];
    event.z = sound_at[2];
    event.kind = simulation::ContactKind::sign_broken;
    event.strength = static_cast<std::uint32_t>(std::min(g, 65536));
    event.own_car = true;
    return event;
}

void Fragments::add_impact(CarImpact const& impact)
{
    // Weak impacts and a full list return before the checks below, so bad palettes go unreported
    // in those cases.
    if (impact.intensity < 13108 || fragments_.size() >= capacity) {
        return;
    }
    if (impact.intensity > 65536 || impact.palette_a > 11 || impact.palette_b > 11) {
        throw std::runtime_error("Impact fragments require original intensity and car palettes");
    }
    CyclicRandomTables& t = *tables_;
    // Gives 1 to 5 draws from the count table: 13108 gives 1 and 65536 gives 5. Their sum is the
    // number of fragments, cut to the room left.
    auto const k = static_cast<std::int32_t>(impact.intensity / 13107);
    t.advance();
    std::uint32_t sum = t.counts[t.cursor];
    for (std::int32_t i = 1; i < k; ++i) {
        t.advance();
        sum += t.counts[t.cursor];
    }
    std::size_t const count = std::min<std::size_t>(sum, capacity - fragments_.size());
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t const c = t.cursor;
        Fragment f;
        f.triangle = shaped(impact.position, c % 5, 22937);
        std::uint32_t const c2 = next(c);
        t.cursor = c2;
        // A fraction of at least 0.5 takes the second palette, so one impact can mix the colours
        // of both.
        std::uint8_t const palette = t.fractions[c2] > 0x7fff ? impact.palette_b : impact.palette_a;
        f.colour = fragment_colour(palette, t.tints[c2], weather_);
        // A quarter of the intensity times the fraction plus 0.1 is the spread: full intensity and
        // a fraction of 0.5 give about 0.15. It is added to the velocity of the impact itself.
        std::int32_t const r = mul(static_cast<std::int32_t>(impact.intensity >> 2), t.fractions[c] + 6553);
        f.velocity = wrap_add(impact.velocity, {mul(t.signed_fractions[c], r), mul(t.fractions[c], r),
                                                mul(t.signed_fractions[c2], r)});
        f.previous = f.triangle;
        f.previous_colour = f.colour;
        f.floor = f.triangle[0][1];
        f.life = 25;
        f.light = 1;
        fragments_.push_back(f);
        t.advance();
    }
}

void Fragments::step()
{
    // Removal comes before movement, so a fragment that has just run out is still presented until
    // the next step. The height test drops one whose vertex 0 is 0.1 or more below where it began;
    // 64 bits keep the difference from overflowing.
    std::erase_if(fragments_, [](Fragment const& f) {
        return f.life == 0 || static_cast<std::int64_t>(f.floor) - f.triangle[0][1] > 6552;
    });
    for (Fragment& f : fragments_) {
        f.previous = f.triangle;
        f.previous_colour = f.colour;
        for (Q16Vector& vertex : f.triangle) {
            // Moves with the old velocity; drag and gravity below take effect from the next step.
            vertex = wrap_add(vertex, f.velocity);
        }
        f.life -= 1;
        // Both horizontal components keep about 0.96 of their speed per step, z by subtracting a
        // negative product. The vertical one has gravity but no drag.
        f.velocity[0] = wrap_sub(f.velocity[0], mul(f.velocity[0], 2621));
        f.velocity[1] = wrap_sub(f.velocity[1], f.light != 0 ? light_gravity_ : heavy_gravity_);
        f.velocity[2] = wrap_sub(0, mul(f.velocity[2], -62915));
    }
}

std::vector<DebrisTriangle> Fragments::present(float fraction) const
{
    float const t = checked_fraction(fraction, "Fragment presentation requires a finite fraction");
    std::vector<DebrisTriangle> out;
    out.reserve(fragments_.size());
    for (auto it = fragments_.rbegin(); it != fragments_.rend(); ++it) {
        DebrisTriangle d;
        d.colour = it->colour;
        for (std::size_t v = 0; v < 3; ++v) {
            // A fraction of 1 copies the current corners exactly, without going through the blend.
            d.corners[v] = t == 1.0f ? it->triangle[v] : blend_q16(it->previous[v], it->triangle[v], t);
        }
        out.push_back(d);
    }
    return out;
}

} // namespace varn::scene
