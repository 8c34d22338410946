/*
 * Drives the finale's two vehicles, the transporter (actor 0) and the pace car (actor 1), round
 * the circuit and describes each moment for drawing. create prepares the track points, measures
 * the route and places both bodies under AI control. advance then runs whole fixed steps: route
 * positions and the gap between the vehicles first, then both bodies, then credits and camera,
 * because each stage reads what the one before it wrote. snapshot changes nothing and turns the
 * current state into poses, credit lines and a camera chosen by the credits phase.
 */
#include "finale/run/finale_run.hpp"

#include "data/fixed_point.hpp"
#include "data/fixed_point_float.hpp"
#include "data/wrapping.hpp"
#include "scene/effects/camera_transform.hpp"
#include "simulation/ai_driver.hpp"
#include "simulation/body_pose.hpp"
#include "simulation/driver_input.hpp"
#include "simulation/simulation_schedule.hpp"
#include "simulation/source_step.hpp"
#include "simulation/start_placement.hpp"

#include <cmath>
#include <stdexcept>

namespace varn::race {
namespace {

constexpr char const* incomplete_points = "Finale requires complete POINTS records";
// The points data is a four-byte count followed by records of this many bytes, so record r starts
// at 4 + 64 * r.
constexpr std::size_t record_size = 64;

// Stores the low byte first, matching read_finale_u32. at() throws std::out_of_range instead of
// writing past the end.
void write_u32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::int32_t value)
{
    auto const v = static_cast<std::uint32_t>(value);
    for (std::size_t i = 0; i < 4; ++i) {
        bytes.at(offset + i) = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

std::int32_t read_i32(std::span<std::uint8_t const> bytes, std::size_t offset)
{
    return static_cast<std::int32_t>(read_finale_u32(bytes, offset));
}

std::uint32_t record_count(std::span<std::uint8_t const> points)
{
    if (points.size() < 4) {
        throw std::runtime_error(incomplete_points);
    }
    return read_finale_u32(points, 0);
}

std::int32_t length_between(Q16Vector const& p, Q16Vector const& q) noexcept
{
    return q16_length(wrap_sub(p, q));
}

// The actor the finish camera watches in a finish camera phase: the transporter, then the pace car.
std::size_t watched_actor(FinaleCreditsPhase phase) noexcept
{
    // Meant for the two finish camera phases only; orbit would also give 1, so both callers test
    // for orbit first.
    return phase == FinaleCreditsPhase::transporter ? 0 : 1;
}

void check_actor(std::uint32_t actor)
{
    if (actor > 1) {
        throw std::runtime_error("Finale source actor must be0 or1");
    }
}

// The lift follows the body's own second axis, held in pose elements 4 to 6, and not the world's
// vertical, so a tilted vehicle is raised along its tilt. Elements 12 to 14 are the position.
scene::CarPresentation finale_car_pose(simulation::Motion const& body,
                                       std::array<std::int16_t, 4> const& spin, float raise)
{
    simulation::BodyState const& state = body.body();
    scene::CarPresentation car;
    car.pose = state.pose.presentation;
    for (std::size_t i = 0; i < 3; ++i) {
        car.pose[12 + i] += raise * car.pose[4 + i];
    }
    car.steering_angle = static_cast<std::int16_t>(body.controls().steering_angle);
    car.wheel_angles = spin;
    car.lean_angles = state.visual_angles;
    return car;
}

} // namespace

std::uint32_t read_finale_u32(std::span<std::uint8_t const> bytes, std::size_t offset)
{
    // Testing the offset first keeps the unsigned subtraction from wrapping when the offset lies
    // past the end.
    if (offset > bytes.size() || bytes.size() - offset < 4) {
        throw std::runtime_error(incomplete_points);
    }
    return static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

// Returns a copy in which the two inner points of each record, at bytes 12 and 24, both become the
// midpoint of the outer points at bytes 0 and 36. The outer points are left as they were. Route
// and AI drivers are built from this copy, so both work from the same centre line.
std::vector<std::uint8_t> prepare_finale_points(std::span<std::uint8_t const> points)
{
    std::uint32_t const count = record_count(points);
    // Dividing the size, rather than multiplying the count, avoids overflow from a huge count. The
    // smallest accepted data is 4 + 18 * 64 = 1156 bytes.
    if (count < 18 || count > 256 || (points.size() - 4) / record_size < count) {
        throw std::runtime_error("Finale requires18..256 original POINTS records");
    }
    std::vector<std::uint8_t> out(points.begin(), points.end());
    for (std::uint32_t r = 0; r < count; ++r) {
        std::size_t const base = 4 + static_cast<std::size_t>(r) * record_size;
        for (std::size_t k = 0; k < 3; ++k) {
            std::int64_t const c = read_i32(out, base + 4 * k);
            std::int64_t const d = read_i32(out, base + 36 + 4 * k);
            // 64-bit arithmetic keeps c - d from overflowing. The halving truncates toward zero,
            // so an odd difference leans to d: c = 10, d = 5 gives 7, and c = 5, d = 10 gives 8.
            auto const m = static_cast<std::int32_t>(d + (c - d) / 2);
            write_u32(out, base + 12 + 4 * k, m);
            write_u32(out, base + 24 + 4 * k, m);
        }
    }
    return out;
}

// Members are initialised in the order the class declares them, not the order written here. Both
// sessions read points_ and damage_ takes surface_, so those two have to be declared earlier.
FinaleRun::FinaleRun(scene::TrackSceneContent const& content, std::string_view credit_text)
    : surface_(content.hpc_bytes), barriers_(content.points_bytes, content.terrain.sectors),
      damage_(surface_, &barriers_, false, {}),
      points_(prepare_finale_points(content.points_bytes)), sessions_{Session(points_, false,
                                                                              RaceMode::single_race, 0),
                                                                      Session(points_, false,
                                                                              RaceMode::single_race, 0)},
      credits_(credit_text), finish_camera_(content.finish_cameras)
{
}

FinaleRun::~FinaleRun() = default;

std::unique_ptr<FinaleRun>
FinaleRun::create(scene::TrackSceneContent const& content, simulation::QualifyingSetup const& drivers,
                  std::string_view credit_text, SourceRandom& random, std::array<std::uint32_t, 3> teams,
                  simulation::SurfaceRoughness* roughness, std::int16_t orbit_heading)
{
    // The bodies and drivers made below receive addresses of members of this object, such as
    // damage_, barriers_ and gap_. It therefore lives on the heap and must stay in place while
    // they exist.
    std::unique_ptr<FinaleRun> run(new FinaleRun(content, credit_text));
    // Held unsigned so that the steady increase in advance wraps cleanly; a heading of -1 becomes
    // 65535.
    run->orbit_heading_ = static_cast<std::uint16_t>(orbit_heading);
    run->teams_ = teams;
    if (content.selection.track != 1 || teams[0] > 7 || teams[1] > 7 || teams[2] > 7) {
        throw std::runtime_error(
            "Championship finale requires the finale circuit and original team indices0..7");
    }
    run->build_route();

    // The transporter starts on grid record 4, the pace car on record 1.
    constexpr std::array<std::uint32_t, 2> grid_record{4, 1};
    for (std::uint32_t actor = 0; actor < 2; ++actor) {
        scene::SgridRecord const& slot = content.sgrid.at(grid_record[actor]);
        simulation::StartPlacement const placement{slot.x1, slot.z1, slot.heading, grid_record[actor]};
        run->sessions_[actor].finish_now();
        simulation::BodyPose pose;
        // Fills in the starting pose, so it has to run before the Motion is constructed from that
        // pose.
        simulation::place_initial_body(pose, run->surface_, placement, 0, nullptr, true);
        auto body = std::make_unique<simulation::Motion>(
            run->surface_, pose, 0, false, static_cast<std::int32_t>(content.selection.resolved_weather),
            false, &run->damage_, roughness, &run->barriers_, false);
        body->set_damage_owner(actor, 0);
        simulation::AiDriver driver =
            simulation::make_actor_ai_driver(run->points_, drivers, actor, random, false);
        // Both drivers get the address of the same gap_, which advance refreshes before either
        // body steps.
        driver.set_finale_actor(static_cast<std::int32_t>(actor), &run->gap_);
        body->install_ai_driver(std::move(driver));
        body->hand_over_to_ai(1);
        run->bodies_[actor] = std::move(body);
    }
    return run;
}

// Leaves one more distance than there are points: entry i is the way from point 0 to point i, and
// the last entry is the whole lap with its closing leg. Four points on a square of side 10 give 0,
// 10, 20, 30, 40. prepare_finale_points guarantees at least 18 points, so front() and back() are
// valid.
void FinaleRun::build_route()
{
    std::uint32_t const count = record_count(points_);
    route_.clear();
    route_distance_.clear();
    route_.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Reads the averaged point at byte 12 of the record. Height is set to 0, so the route is
        // measured in the horizontal plane only.
        std::size_t const base = 4 + static_cast<std::size_t>(i) * record_size + 12;
        route_.push_back({read_i32(points_, base), 0, read_i32(points_, base + 8)});
    }
    route_distance_.push_back(0);
    for (std::size_t i = 1; i < route_.size(); ++i) {
        route_distance_.push_back(wrap_add(route_distance_.back(), length_between(route_[i], route_[i - 1])));
    }
    route_distance_.push_back(
        wrap_add(route_distance_.back(), length_between(route_.front(), route_.back())));
    // Catches points that all coincide as well as a sum that wrapped to a negative number; the gap
    // and distance calculations need a positive lap.
    if (route_distance_.back() < 1) {
        throw std::runtime_error("Finale requires a positive original route length");
    }
}

// Gives the actor's distance along the lap: the distance of its next point less what remains on
// the leg leading there. The body's position is projected onto that leg, so sideways drift does
// not count. The result lies between 0 and the lap length.
std::int32_t FinaleRun::route_distance_of(std::uint32_t actor)
{
    auto const count = static_cast<std::uint32_t>(route_.size());
    std::uint32_t const n = sessions_[actor].next_point() % count;
    Q16Vector const& p = route_[n];
    Q16Vector const& q = route_[(n + count - 1) % count];
    Q16Vector const v{wrap_sub(p[0], q[0]), 0, wrap_sub(p[2], q[2])};
    std::int32_t const length = q16_length(v);
    std::int64_t offset = 0;
    // A leg of no length has no direction and would divide by zero, so the offset stays 0.
    if (length != 0) {
        // Scales the leg to a 16.16 unit direction with a single division. For a leg of length 2.0
        // (131072) along z the inverse is 32768, and 131072 * 32768 >> 16 gives 65536, which is
        // 1.0.
        auto const inverse = static_cast<std::int32_t>((std::int64_t{1} << 32) / length);
        auto const along_z = static_cast<std::int32_t>((static_cast<std::int64_t>(v[2]) * inverse) >> 16);
        auto const along_x = static_cast<std::int32_t>((static_cast<std::int64_t>(v[0]) * inverse) >> 16);
        Q16Vector const& at = bodies_[actor]->body().pose.position;
        std::int64_t const dz = static_cast<std::int64_t>(p[2]) - at[2];
        std::int64_t const dx = static_cast<std::int64_t>(p[0]) - at[0];
        offset = ((dz * along_z) >> 16) + ((dx * along_x) >> 16);
        offset = offset < 0 ? -offset : offset;
    }
    std::int64_t const lap = route_distance_.back();
    // Point 0 ends the closing leg, so the full lap is used instead of its stored distance 0. On a
    // lap of 40 with 3 left to point 0, the result is 37. With 12 left to a point at 10, the -2
    // becomes 38.
    std::int64_t u = (n == 0 ? lap : route_distance_[n]) - offset;
    if (u < 0) {
        u += lap;
        if (u < 0) {
            u = 0;
        }
    }
    return static_cast<std::int32_t>(std::min(lap, u));
}

void FinaleRun::advance(std::uint64_t ns)
{
    if (pending_ns_ + ns < pending_ns_) {
        throw std::runtime_error("Finale active clock overflow");
    }
    // Time short of a whole step is kept for the next call, so the result does not depend on how
    // the time is split between calls.
    pending_ns_ += ns;
    while (pending_ns_ >= simulation::step_ns) {
        // Both route distances must be known before the gap is taken, so this loop finishes for
        // both actors first. The sessions see the credits' time from before this step.
        for (std::uint32_t actor = 0; actor < 2; ++actor) {
            simulation::Motion& body = *bodies_[actor];
            (void)sessions_[actor].advance(credits_.active_ms(), body.body().pose.position, false);
            body.set_next_point(static_cast<std::int32_t>(sessions_[actor].next_point()));
            distance_[actor] = route_distance_of(actor);
        }
        // How far the pace car is ahead of the transporter. When only the pace car has crossed the
        // start of the lap the difference is negative and one lap is added: 5 - 95 on a lap of 100
        // gives 10.
        std::int64_t gap = static_cast<std::int64_t>(distance_[1]) - distance_[0];
        if (gap < 0) {
            gap += route_distance_.back();
        }
        gap_.first = static_cast<std::int32_t>(gap);
        // Kept apart from the stepping loop so that both bodies have observed the route before
        // either one moves; otherwise the second would react to the first one's new position.
        for (auto& body : bodies_) {
            body->begin_step();
            body->observe_rival_route();
        }
        for (std::uint32_t actor = 0; actor < 2; ++actor) {
            simulation::Motion& body = *bodies_[actor];
            body.step(simulation::DriverInput{}, simulation::SourceStep{0x10000, 0x10000, false}, false);
            if (body.body().motion_boundary != 0) {
                throw std::runtime_error("Finale convoy left the original drivable surface");
            }
            // Angles keep only their low 16 bits and so wrap instead of overflowing. A wheel speed
            // of 65536 turns the wheel by 651; from -32700 that gives -33351, stored as 32185.
            for (std::size_t w = 0; w < 4; ++w) {
                std::int64_t const delta =
                    (static_cast<std::int64_t>(body.body().wheel_speed[w]) * 651) >> 16;
                wheel_spin_[actor][w] = static_cast<std::int16_t>(static_cast<std::uint16_t>(
                    static_cast<std::uint64_t>(wheel_spin_[actor][w] - delta) & 0xffffu));
            }
        }
        // Exactly one step is passed, so the credits run in time with the bodies. It comes before
        // the camera update, so a phase that changes now is followed by the camera in the same
        // step.
        credits_.advance(simulation::step_ns);
        // Starting from 0, the heading wraps after 4370 steps, at 65550 - 65536 = 14.
        orbit_heading_ = static_cast<std::uint16_t>(orbit_heading_ + 15);
        if (credits_.phase() != FinaleCreditsPhase::orbit) {
            finish_camera_.update(bodies_[watched_actor(credits_.phase())]->body().pose.position, false);
        }
        damage_.step_detached_parts();
        pending_ns_ -= simulation::step_ns;
    }
}

FinaleRunSnapshot FinaleRun::snapshot() const
{
    FinaleRunSnapshot out;
    // The raises are 16.16 values: 6553 is about 0.1 and 45875 about 0.7.
    out.pace_car = finale_car_pose(*bodies_[1], wheel_spin_[1], q16_to_float(6553));
    out.transporter = finale_car_pose(*bodies_[0], wheel_spin_[0], q16_to_float(45875));
    out.teams = teams_;
    out.phase = credits_.phase();
    // The phase fills the high 32 bits and the selected camera the low ones, so phase 2 with
    // camera 3 gives 0x200000003. Finish phases start at 1, so their keys cannot equal the orbit
    // key 0.
    out.camera_key =
        out.phase == FinaleCreditsPhase::orbit
            ? 0
            : (std::uint64_t{finale_credits_phase_number(out.phase)} << 32 | finish_camera_.selected());
    out.page_number = credits_.page_number();
    out.lines = credits_.lines();
    if (out.phase == FinaleCreditsPhase::orbit) {
        scene::race_camera_transform(out.camera, bodies_[0]->body().pose, orbit_heading_,
                                     RaceCameraView::far_chase, 0, false, 3, 0);
        // Recovers the camera's world position from the view matrix by multiplying the negated
        // translation by the transposed rotation, which holds for a rotation without scale. The
        // result is converted to 16.16 and cut toward zero: a dot of -2.5 gives 163840.
        for (std::size_t i = 0; i < 3; ++i) {
            double dot = 0.0;
            for (std::size_t j = 0; j < 3; ++j) {
                dot += static_cast<double>(out.camera[4 * i + j]) * out.camera[12 + j];
            }
            out.camera_position[i] = static_cast<std::int32_t>(std::trunc(-dot * 65536.0));
        }
    } else {
        // The view and the position use the same target and surface, so the two describe one
        // camera placement.
        Q16Vector const& target = bodies_[watched_actor(out.phase)]->body().pose.position;
        finish_camera_.view(out.camera, target, &surface_, true, nullptr);
        out.camera_position = finish_camera_.close_position(target, &surface_, true);
    }
    return out;
}

// The actor is checked before the array is indexed. The reference points into the running body, so
// it shows later steps too and must not outlive the run.
simulation::BodyState const& FinaleRun::body(std::uint32_t actor) const
{
    check_actor(actor);
    return bodies_[actor]->body();
}

simulation::CarControls const& FinaleRun::controls(std::uint32_t actor) const
{
    check_actor(actor);
    return bodies_[actor]->controls();
}

} // namespace varn::race
