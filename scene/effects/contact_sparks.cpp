/*
 * Makes the sparks of a car body sliding on the ground and keeps them for a few steps.
 * make_ground_scrape turns contacts and velocity into spark requests, ContactSparks::spawn turns a
 * request into moving lines, step ages them and present blends their last two positions for
 * drawing. Spawning moves the cursor of the shared random tables, so the order of spawn calls
 * decides the values that later readers get.
 */
#include "scene/effects/contact_sparks.hpp"

#include "scene/effects/effect_math.hpp"
#include "simulation/car_body_extents.hpp"

#include <stdexcept>

namespace varn::scene {

namespace {

// Where the scrape of corners 4..7 is moved, in the body frame: upright and upside down.
constexpr std::array<std::array<Q16Vector, 4>, 2> scrape_targets{{
    {{{124518, 0, 52428}, {124518, 0, -52428}, {-137625, 36044, 52428}, {-137625, 36044, -52428}}},
    {{{6553, 42598, 39321}, {6553, 42598, -39321}, {-39321, 42598, 39321}, {-39321, 42598, -39321}}},
}};
constexpr std::array<std::array<std::int32_t, 2>, 4> corner_signs{{{1, 1}, {1, -1}, {-1, 1}, {-1, -1}}};

} // namespace

GroundScrape make_ground_scrape(simulation::GroundScrapeSource const& source)
{
    if (source.queue_count > scrape_queue_capacity) {
        throw std::runtime_error("Ground scrape requires the original0..10 request queue count");
    }
    GroundScrape out;
    auto const& pose = source.pose;
    bool any_contact = false;
    for (std::uint8_t flag : source.contact) {
        any_contact = any_contact || flag != 0;
    }
    bool const lifted =
        static_cast<std::int64_t>(pose.corners[0][1]) - pose.corner_samples[0].height > 0x7fff;
    if (source.blocking != 0 || source.blocking_gate != 0 || source.wet != 0 || source.snow != 0 ||
        source.in_bounds != 1 || source.queue_count == scrape_queue_capacity || (!any_contact && lifted)) {
        return out;
    }
    Q16Vector const& n = pose.ground_normal;
    Q16Vector v = source.velocity;
    std::int32_t const d = dot(v, n);
    // Only motion away from the ground is taken out; a part pressing into it still counts towards
    // the speed.
    if (d > 0) {
        v = wrap_sub(v, scale(n, d));
    }
    std::uint32_t const squared = squared_length(v);
    std::int32_t const s = q16_sqrt(squared);
    if (squared == 0 || s <= 13107) {
        return out;
    }
    // Strength is half the speed above 0.2, capped at 1.0: s = 65536 gives (65536 - 13107) / 2 =
    // 26214, about 0.4. At 6553 (0.1) or less there are no sparks.
    std::int32_t strength = 65536;
    if (s - 13107 <= 0x20001) {
        strength = (s - 13107) / 2;
        if (strength <= 6553) {
            return out;
        }
    }
    // 1 / s in 16.16. The speed test above keeps s over 13107, so the quotient fits 32 bits.
    auto const k = static_cast<std::int32_t>((std::int64_t{1} << 32) / s);
    Q16Vector const u = scale(v, k);
    bool const upside_down = cosine_angle(dot(pose.rows[1], n)) < -512;
    auto const half = simulation::car_body_half_extents(source.car);

    for (std::size_t i = 0; i < 8; ++i) {
        // Requests already queued count too: with 7 waiting, at most three more are made.
        if (out.count + source.queue_count > 9) {
            break;
        }
        if (source.contact[i] == 0 || source.excluded[i] != 0) {
            continue;
        }
        Q16Vector point{pose.corners[i][0], pose.corner_samples[i].height, pose.corners[i][2]};
        if (i >= 4) {
            auto const [sx, sz] = corner_signs[i - 4];
            Q16Vector const& target = scrape_targets[upside_down ? 1 : 0][i - 4];
            // The shift from the box corner to the scrape target. It is turned into world space
            // below and loses its part along the normal, so the point moves only along the ground
            // plane.
            Q16Vector const offset{wrap_sub(target[0], sx * half[0]), wrap_sub(target[1], half[1]),
                                   wrap_sub(target[2], sz * half[2])};
            Q16Vector world = body_to_world(offset, pose.rows);
            world = wrap_sub(world, scale(n, dot(world, n)));
            point = wrap_add(point, world);
        }
        SparkSource& r = out.requests[out.count++];
        r.position = point;
        r.direction = {wrap_sub(0, u[0]), wrap_sub(0, u[1]), wrap_sub(0, u[2])};
        r.velocity = v;
        r.strength = static_cast<std::uint32_t>(strength);
        r.scatter = 1;
    }
    return out;
}

ContactSparks::ContactSparks(CyclicRandomTables& tables) : tables_(&tables)
{
    // spawn indexes the tables with the cursor directly, so it must start within 0..36. Only a
    // pointer is kept, and the tables must outlive this object.
    if (tables.cursor > 36) {
        throw std::runtime_error("Contact sparks require the original cyclic table cursor");
    }
    sparks_.reserve(capacity);
}

void ContactSparks::spawn(SparkSource const& request)
{
    if (sparks_.size() >= capacity) {
        return;
    }
    CyclicRandomTables& t = *tables_;
    // The count is read once, before the loop moves the cursor, and cut to the free room: with 60
    // sparks alive, a count of 10 gives 4.
    std::size_t const n = std::min<std::size_t>(t.counts[t.cursor], capacity - sparks_.size());
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t const c = t.cursor;
        std::int32_t const f = t.fractions[c];
        Q16Vector dir = request.direction;
        // A scattered spark uses two table entries, one for its speed and the next for its
        // direction, so it moves the cursor by two; otherwise one entry serves both.
        if (request.scatter != 0) {
            std::uint32_t const c1 = (c + 1) % CyclicRandomTables::size;
            t.cursor = c1;
            std::int32_t const k = mul(t.signed_fractions[c1], 19660);
            dir[1] = wrap_add(dir[1], t.fractions[c1] / 2);
            std::int32_t const x = dir[0];
            std::int32_t const z = dir[2];
            // A small turn about the vertical axis without trigonometry, with k at most about 0.27
            // either way; unit_vector_q16 then takes out the added length.
            dir[0] = wrap_sub(x, mul(k, z));
            dir[2] = wrap_add(z, mul(k, x));
        } else {
            dir[1] = wrap_add(dir[1], mul(t.signed_fractions[c], 19660));
        }
        Q16Vector const unit = unit_vector_q16(dir);
        std::int32_t const e = mul(static_cast<std::int32_t>(request.strength), f);
        Spark spark;
        spark.head = request.position;
        spark.tail = wrap_add(spark.head, scale(unit, 13107));
        spark.colour = spark_colour;
        spark.velocity = wrap_add(request.velocity, scale(unit, e));
        spark.life = 6;
        spark.previous_head = spark.head;
        spark.previous_tail = spark.tail;
        spark.previous_colour = spark.colour;
        sparks_.push_back(spark);
        t.advance();
    }
}

void ContactSparks::step()
{
    // Removal comes before the move, so a spark with life 6 moves in six steps, is still there
    // with life 0 after the sixth and goes in the seventh.
    std::erase_if(sparks_, [](Spark const& s) { return s.life == 0; });
    for (Spark& s : sparks_) {
        s.previous_head = s.head;
        s.previous_tail = s.tail;
        s.previous_colour = s.colour;
        s.head = wrap_add(s.head, s.velocity);
        s.tail = wrap_add(s.tail, s.velocity);
        s.life -= 1;
    }
}

std::vector<WorldLine> ContactSparks::present(float fraction) const
{
    float const t = checked_fraction(fraction, "Spark presentation requires a finite fraction");
    std::vector<WorldLine> out;
    out.reserve(sparks_.size());
    for (Spark const& s : sparks_) {
        WorldLine line;
        line.first = t == 1.0f ? s.head : blend_q16(s.previous_head, s.head, t);
        line.second = t == 1.0f ? s.tail : blend_q16(s.previous_tail, s.tail, t);
        line.colour = s.colour;
        out.push_back(line);
    }
    return out;
}

} // namespace varn::scene
