/*
 * Moves the horizon's actors along fixed routes in whole 16.16 steps and blends the last two
 * states for drawing. The constructor turns the model matrices into fixed-point poses, places the
 * actors and starts the rotorcraft. Each step saves the current state as the previous one, moves
 * actors and rotorcraft, and computes the camera last because it reads their new poses. Presenting
 * works on a copy, so it can be repeated between steps without changing the simulation.
 */
#include "track/horizon.hpp"

#include "track/pose_interpolation.hpp"
#include "track/rotorcraft_flight.hpp"
#include "track/world_units.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace varn::scene {
namespace {

constexpr auto w = world_units;
constexpr auto p = world_point;

constexpr std::uint32_t no_rotorcraft = 0xFFFFFFFF;
// Counted from arrival: a looping actor shows its end point for ten steps and jumps to its start
// on the tenth step after arriving.
constexpr std::int32_t end_wait = 10;

// Fills HorizonRoute by position. Start, end and velocity share a type, so reordering those fields
// would still compile and give wrong routes.
HorizonRoute looping(Q16Vector start, Q16Vector end, Q16Vector velocity, std::int32_t length,
                     std::int32_t step, bool animated)
{
    return {length, start, end, velocity, true, 0, step, animated};
}

HorizonRoute one_way(Q16Vector start, Q16Vector end, Q16Vector velocity, std::int32_t length,
                     std::int32_t step, std::int16_t spin)
{
    return {length, start, end, velocity, false, spin, step, false};
}

Pose pose_from_matrix(std::array<float, 16> const& matrix)
{
    Pose pose{};
    for (std::size_t i = 0; i < pose.size(); ++i) {
        double const value = std::nearbyint(static_cast<double>(matrix[i]) * 65536.0);
        // Checked before the cast, because converting NaN or an out-of-range double to an integer
        // is undefined. 1.0 becomes 65536, and values from 32768.0 up are refused.
        if (!std::isfinite(value) || value < -2147483648.0 || value > 2147483647.0) {
            throw std::runtime_error("Horizon: actor matrix exceeds the original fixed range");
        }
        pose[i] = static_cast<std::int32_t>(value);
    }
    return pose;
}

// Writes elements 0..2, 4..6 and 8..10 only, so the translation and the fourth column survive and
// the order with set_translation does not matter.
void set_rows(Pose& pose, Q16Vector const& r0, Q16Vector const& r1, Q16Vector const& r2)
{
    Q16Vector const* rows[] = {&r0, &r1, &r2};
    for (std::size_t r = 0; r < 3; ++r) {
        for (std::size_t c = 0; c < 3; ++c) {
            pose[r * 4 + c] = (*rows[r])[c];
        }
    }
}

void set_translation(Pose& pose, Q16Vector const& t)
{
    pose[12] = t[0];
    pose[13] = t[1];
    pose[14] = t[2];
}

// Replaces the whole rotation, with 4096 units to a turn. Heading 0 gives the rows (0, 0, 1), (-1,
// 0, 0), (0, -1, 0); heading 1024 gives (1, 0, 0), (0, 0, 1), (0, -1, 0).
void set_heading(Pose& pose, std::uint16_t heading)
{
    std::int32_t const h = heading & 4095;
    set_rows(pose, {q16_sin(h), 0, q16_cos(h)}, {-q16_cos(h), 0, q16_sin(h)}, {0, -q16_one, 0});
}

Q16Vector plus(Q16Vector const& a, Q16Vector const& b)
{
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}

} // namespace

// The order is part of the data: moving controller i takes route i. Lengths are 16.16 too: on
// track 1 the first route runs from x 642 to -748, which is 1390 * 65536 = 91095040.
std::vector<HorizonRoute> horizon_routes(std::uint32_t track)
{
    switch (track) {
    case 0:
    case 5:
        return {
            looping(p(1000, 92, -100), p(-1000, 180, 90), {-195624, 8649, 18480}, 131788308, 196608, false),
            looping(p(-200, 58, -390), p(-690, 58, 480), {-9654, 0, 17123}, 65437696, 19660, false)};
    case 1:
        return {one_way(p(642, 120, -294), p(-748, 120, -294), {-3276, 0, 0}, 91095040, 3276, 1),
                looping(p(657, 90, 215), p(-742, 90, 215), {-65536, 0, 0}, 91684864, 65536, true)};
    case 2:
        return {
            looping({w(425), -144179, w(129)}, p(815, 40, 490), {47972, 5177, 44367}, 34937896, 65536, true),
            looping(p(-834, 30, -330), p(-313, -1, -113), {60424, -3604, 25165}, 37043568, 65536, true),
            looping(p(-443, 35, -653), {w(-363), -78643, w(-163)}, {10551, -4784, 64487}, 32624476, 65536,
                    true)};
    case 6:
        return {one_way(p(-700, 50, 138), p(709, 50, 138), {4587, 0, 0}, 92340224, 4587, 2),
                one_way(p(-700, 60, -376), p(709, 60, -376), {3276, 0, 0}, 92340224, 3276, -1),
                one_way(p(-700, 55, 332), p(709, 55, 332), {3932, 0, 0}, 92340224, 3932, 1)};
    case 8:
        return {one_way(p(-587, 55, -448), p(-587, 55, 412), {0, 0, 3276}, 56360960, 3276, 1)};
    default:
        return {};
    }
}

// The moving poses, visibility and teleported flags share the node index of moving_model. The
// actors list shrinks as one-way actors finish while moving_controllers keeps its size, so the
// same index in both need not mean the same actor.
struct Horizon::Impl {
    ResolvedSceneSelection selection;
    ModelContainer moving_model;
    ModelContainer rotorcraft_model;
    std::vector<std::uint8_t> palette;
    std::vector<std::uint32_t> moving_controllers;
    std::uint32_t rotorcraft_root = no_rotorcraft;
    std::uint32_t rotorcraft_child = no_rotorcraft;
    HorizonPresentation current;
    HorizonPresentation previous;
    std::vector<std::uint8_t> teleported;
    std::vector<MovingActor> actors;
    std::optional<RotorcraftFlight> rotorcraft;

    bool has_rotorcraft() const { return rotorcraft_root != no_rotorcraft; }

    void publish_rotorcraft()
    {
        current.rotorcraft_state = rotorcraft->state();
        current.rotorcraft_speed = rotorcraft->speed();
        current.rotorcraft_position = rotorcraft->position();
    }

    // Rides the rotorcraft when there is one; else the first moving controller on the tracks whose
    // horizon camera is not the rotorcraft's.
    void update_camera()
    {
        // Cleared first: when neither case below applies, actor_camera still holds an older value
        // that must not be read.
        current.actor_camera_valid = false;
        if (has_rotorcraft()) {
            current.actor_camera =
                make_horizon_actor_camera(current.rotorcraft_poses.at(rotorcraft_root), true);
            current.actor_camera_valid = true;
            return;
        }
        std::uint32_t const track = selection.track;
        bool const rotorcraft_track = track == 1 || track == 3 || track == 4 || track == 7 || track == 8;
        // Goes by controller, not by actors, so the camera stays with that node after a one-way
        // actor has left the list.
        if (!moving_controllers.empty() && !rotorcraft_track) {
            current.actor_camera =
                make_horizon_actor_camera(current.moving_poses.at(moving_controllers[0]), false);
            current.actor_camera_valid = true;
        }
    }

    void step_actors()
    {
        for (std::size_t i = 0; i < actors.size();) {
            MovingActor& actor = actors[i];
            HorizonRoute const& route = actor.route;
            Pose& pose = current.moving_poses.at(actor.node);
            if (route.animated) {
                // Also runs while the actor waits at its end; the mask takes frame 3 back to 0.
                actor.frame = static_cast<std::uint8_t>((actor.frame + 1) & 3);
                for (std::size_t j = 0; j < actor.frames.size(); ++j) {
                    current.moving_visible.at(actor.frames[j]) = j == actor.frame ? 1 : 0;
                }
            }
            // A wait of 0 means travelling, 2 or more counts down, and 1 jumps to the start
            // without moving further in that step. With length 91684864 and step 65536 an actor
            // arrives on step 1399, counts from 10 down to 1 by step 1408, jumps on step 1409 and
            // travels again from step 1410.
            if (actor.wait == 1) {
                actor.position = route.start;
                actor.wait = 0;
                set_translation(pose, actor.position);
                // Keeps present from blending across the whole route between end and start.
                teleported.at(actor.node) = 1;
            } else if (actor.wait >= 2) {
                --actor.wait;
            } else {
                actor.progress += route.step;
                if (actor.progress < route.length) {
                    actor.position = plus(actor.position, route.velocity);
                    set_translation(pose, actor.position);
                    if (!route.loops) {
                        // May wrap in 16 bits: a spin of -1 takes 0 to 65535, which set_heading
                        // masks to 4095, the step just below a full turn.
                        actor.heading = static_cast<std::uint16_t>(actor.heading + route.spin);
                        set_heading(pose, actor.heading);
                    }
                } else {
                    actor.progress = 0;
                    actor.wait = end_wait;
                    // Set outright because the summed velocities need not land on the end. On the
                    // first route of track 0, 670 moves bring x to -65532080, still 3920 short of
                    // -65536000.
                    actor.position = route.end;
                    if (!route.loops) {
                        // The next actor slides into index i, so i must not advance. The
                        // references actor and route are no longer usable after the erase. The
                        // node keeps its last pose and visibility.
                        actors.erase(actors.begin() + static_cast<std::ptrdiff_t>(i));
                        continue;
                    }
                    set_translation(pose, route.end);
                }
            }
            ++i;
        }
        current.moving_actor_count = static_cast<std::uint32_t>(actors.size());
    }
};

Horizon::Horizon(HorizonContent const& content) : impl_(std::make_unique<Impl>())
{
    Impl& s = *impl_;
    s.selection = content.selection;
    s.moving_model = content.moving_model;
    s.rotorcraft_model = content.rotorcraft_model;
    s.palette = content.palette;
    s.moving_controllers = content.moving_controllers;
    s.rotorcraft_root = content.rotorcraft_root;
    s.rotorcraft_child = content.rotorcraft_child;

    for (auto const& node : s.moving_model.nodes) {
        s.current.moving_poses.push_back(pose_from_matrix(node.matrix));
    }
    s.current.moving_visible.assign(s.moving_model.nodes.size(), 1);
    for (auto const& node : s.rotorcraft_model.nodes) {
        s.current.rotorcraft_poses.push_back(pose_from_matrix(node.matrix));
    }
    s.current.rotorcraft_visible.assign(s.rotorcraft_model.nodes.size(), 1);
    s.teleported.assign(s.moving_model.nodes.size(), 0);

    std::vector<HorizonRoute> const routes = horizon_routes(s.selection.track);
    // Fewer controllers than routes is accepted; the surplus routes stay unused.
    if (s.moving_controllers.size() > routes.size()) {
        throw std::runtime_error("Horizon: more loaded moving actors than original route definitions");
    }
    auto const& nodes = s.moving_model.nodes;
    for (std::size_t i = 0; i < s.moving_controllers.size(); ++i) {
        std::uint32_t const n = s.moving_controllers[i];
        HorizonRoute const& route = routes[i];
        MovingActor actor;
        actor.route = route;
        actor.node = n;
        actor.position = route.start;
        if (route.animated) {
            // The first four children of the controller in node order become frames 0..3. The sign
            // test comes before the cast, which would turn a parent of -1 into a huge index.
            for (std::size_t j = 0; j < nodes.size() && actor.frames.size() < 4; ++j) {
                if (nodes[j].parent >= 0 && static_cast<std::uint32_t>(nodes[j].parent) == n) {
                    actor.frames.push_back(static_cast<std::uint32_t>(j));
                }
            }
            if (actor.frames.size() < 4) {
                throw std::runtime_error("Horizon: animated moving actor requires four sibling frames");
            }
            for (std::size_t j = 0; j < 4; ++j) {
                s.current.moving_visible.at(actor.frames[j]) = j == 0 ? 1 : 0;
            }
        }
        Pose& pose = s.current.moving_poses.at(n);
        if (route.loops) {
            // The vertical part is dropped, so a climbing actor stays level. Velocity (-65536, 0,
            // 0) gives d = (-1, 0, 0) and the rows (0, 0, -1), (1, 0, 0), (0, -1, 0). This
            // orientation is set once; stepping a looping actor changes only its translation.
            Q16Vector const d = unit_vector_q16({route.velocity[0], 0, route.velocity[2]});
            Q16Vector const side = unit_vector_q16({-d[2], 0, d[0]});
            set_rows(pose, {side[0], 0, side[2]}, {-d[0], 0, -d[2]}, {0, -q16_one, 0});
        } else {
            set_heading(pose, 0);
        }
        set_translation(pose, route.start);
        s.actors.push_back(std::move(actor));
    }
    s.current.moving_actor_count = static_cast<std::uint32_t>(s.actors.size());

    if (s.has_rotorcraft()) {
        s.rotorcraft.emplace(s.rotorcraft_model.nodes, s.current.rotorcraft_poses,
                             s.current.rotorcraft_visible, s.rotorcraft_root, s.rotorcraft_child,
                             s.selection.track);
        s.publish_rotorcraft();
    }
    s.update_camera();
    // Gives present two equal states to blend before the first step.
    s.previous = s.current;
}

Horizon::~Horizon() = default;

void Horizon::step()
{
    Impl& s = *impl_;
    // Taken before anything moves, so that present blends over exactly one step. Clearing the
    // flags next limits a jump's effect to the step it happened in.
    s.previous = s.current;
    std::fill(s.teleported.begin(), s.teleported.end(), 0);
    ++s.current.step_count;
    s.step_actors();
    if (s.rotorcraft) {
        s.rotorcraft->advance(s.current.rotorcraft_poses, s.current.rotorcraft_visible);
        s.publish_rotorcraft();
    }
    s.update_camera();
}

HorizonPresentation const& Horizon::actor_poses() const noexcept
{
    return impl_->current;
}

HorizonPresentation Horizon::present(float fraction) const
{
    if (!std::isfinite(fraction)) {
        throw std::runtime_error("Horizon presentation requires a finite fraction");
    }
    float const t = std::clamp(fraction, 0.0f, 1.0f);
    Impl const& s = *impl_;
    // Visibility, counters and rotorcraft state are taken from the current step at any fraction;
    // only poses and the camera are blended.
    HorizonPresentation shown = s.current;
    if (t == 1.0f) {
        return shown;
    }
    // At 0 the previous pose is returned bit for bit, and equal poses skip the interpolation, so a
    // resting node gets no rounding change.
    auto const blend = [t](Pose const& from, Pose const& to) {
        if (t == 0.0f) {
            return from;
        }
        return from == to ? to : interpolate_pose(from, to, t);
    };
    for (std::size_t j = 0; j < shown.moving_poses.size(); ++j) {
        if (s.teleported.at(j) == 0) {
            shown.moving_poses[j] = blend(s.previous.moving_poses.at(j), s.current.moving_poses[j]);
        }
    }
    for (std::size_t k = 0; k < shown.rotorcraft_poses.size(); ++k) {
        shown.rotorcraft_poses[k] = blend(s.previous.rotorcraft_poses.at(k), s.current.rotorcraft_poses[k]);
    }
    // Rebuilt from the blended carrier so that the camera stays fixed to the actor as drawn.
    if (shown.actor_camera_valid) {
        bool const on_rotorcraft = shown.actor_camera.on_rotorcraft != 0;
        Pose const& carrier = on_rotorcraft ? shown.rotorcraft_poses.at(s.rotorcraft_root)
                                            : shown.moving_poses.at(s.moving_controllers.at(0));
        shown.actor_camera = make_horizon_actor_camera(carrier, on_rotorcraft);
    }
    return shown;
}

} // namespace varn::scene
