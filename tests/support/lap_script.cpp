/*
 * Drives a race inside the test process and records the control mask of each commanded step, so
 * the drive can be repeated or written out as step commands. drive() owns the session and the
 * loop, and takes two callbacks: one chooses the keys, the other says when to stop. drive_laps()
 * chooses keys with lap_keys(), which steers towards a point ahead on the centre line; replay()
 * feeds back a recorded list. Both start from a fresh session with the caller's seed.
 */
#include "tests/support/lap_script.hpp"

#include "app/trace/step_diagnostic.hpp"
#include "audio/service.hpp"
#include "data/asset_store.hpp"
#include "data/source_random.hpp"
#include "frontend/model/controller.hpp"
#include "input/control_bits.hpp"
#include "input/input_event_queue.hpp"
#include "race/session.hpp"
#include "scene/effects/skid_marks.hpp"
#include "scene/effects/weather.hpp"
#include "session/scene_session.hpp"
#include "session/session_arrangement.hpp"
#include "simulation/damage_context.hpp"
#include "simulation/motion.hpp"
#include "simulation/surface_roughness.hpp"
#include "tests/support/oval_track.hpp"
#include "tests/support/sample_root.hpp"
#include "tests/support/temp_dir.hpp"

#include <cmath>
#include <optional>
#include <stdexcept>

namespace varn::test {
namespace {

constexpr std::uint64_t racing_limit = 10 * 60 * 25; // ten minutes of commanded steps

// Turns 16.16 fixed point into units, 65536 being 1.0, and drops the height: indices 0 and 2 are x
// and z.
LapCar car_of(simulation::BodyState const& body)
{
    return {body.pose.position[0] / 65536.0, body.pose.position[2] / 65536.0,
            body.previous_position[0] / 65536.0, body.previous_position[2] / 65536.0};
}

} // namespace

// Takes the movement since the last step as both speed and heading, aims at a point further along
// the track and steers to the side on which it lies.
std::uint32_t lap_keys(LapCar const& car)
{
    double move_x = car.x - car.previous_x;
    double move_z = car.z - car.previous_z;
    double const speed = std::hypot(move_x, move_z); // units per step
    OvalPosition const at = oval_position(car.x, car.z);
    // With almost no movement the heading is noise, and with none the division for `turn` would be
    // zero by zero.
    if (speed < 0.05) { // standing: take the heading of the track
        OvalFrame const here = oval_centre(at.distance);
        move_x = here.along_x;
        move_z = here.along_z;
    }
    // The aim moves ahead with speed: 10 units when standing, 14 at 0.5 units per step.
    OvalFrame const aim = oval_centre(at.distance + 10.0 + 8.0 * speed);
    double const to_x = aim.x - car.x;
    double const to_z = aim.z - car.z;
    // Positive when the aim lies to the left of the way the car moves (x right and z ahead seen
    // from above, the infield of the sample track on the left).
    double const turn =
        (move_x * to_z - move_z * to_x) / (std::hypot(move_x, move_z) * std::hypot(to_x, to_z));
    // Below cruise speed the car accelerates; above it the key is released and the car is not
    // braked.
    std::uint32_t keys = speed < lap_cruise_speed ? control_up : 0;
    // `turn` is the sine of the angle between heading and aim. Within 0.02, about one degree, no
    // steering key is held, so the car does not twitch on a straight.
    if (turn > 0.02) {
        keys |= control_left;
    } else if (turn < -0.02) {
        keys |= control_right;
    }
    return keys;
}

// Starts from the request of a newly made controller, so whatever is not set here keeps the
// offered value.
SessionRequest offered_race(race::RaceMode mode, bool qualifying)
{
    frontend::Controller const controller;
    SessionRequest request = session_request(controller);
    request.setup.mode = mode;
    request.setup.qualifying = qualifying;
    request.names = {"PLAYER1", "PLAYER2"}; // the name entry offers one; the drive does not read it
    return request;
}

// Masks 1 and 5 give "step 1\nstep 5\n"; `tail` follows as it stands and must bring its own line
// feed.
std::string LapScript::lines(std::string const& tail) const
{
    std::string text;
    for (std::uint32_t const mask : masks) {
        text += "step " + std::to_string(mask) + "\n";
    }
    return text + tail;
}

namespace {

// Runs the race, asking `keys` for each commanded step, until `done` says so after a step or the
// race leaves its driving states.
template <typename Keys, typename Done>
LapScript drive(SessionRequest const& request, std::uint32_t seed, Keys const& keys_of, Done const& done)
{
    // The directories, stores and carried-over states are new for each run, so nothing is left
    // from an earlier drive. Declared before the session, they are destroyed after it.
    TempDir const game;
    TempDir const saves;
    AssetStore const store(game.path(), sample_data_root());
    SourceRandom random{seed};
    simulation::SurfaceRoughness roughness;
    audio::Service audio{audio::Settings{}, true};
    std::optional<scene::WeatherPersistentState> weather;
    std::optional<scene::SkidMarkPersistentState> skids;
    simulation::DamagePersistentState damage;
    SceneSession session({store, random, roughness, audio, weather, skids, damage, 2, saves.path()}, request);
    SessionArrangement::reset_rival_driving_audio(session, true);
    session.loop().set_viewport(640, 480, false);
    session.loop().set_active(0, true);

    LapScript script;
    // The keys as last sent to the session; only differences from it are recorded as events.
    std::uint32_t held = 0;
    while (script.masks.size() < racing_limit) {
        // Key events get the time of the step about to run, the same time the loop is then
        // advanced to.
        std::uint64_t const deadline = session.loop().next_step_ns();
        // The same test serves both ends of the race: before the first commanded step it lets the
        // session run on without commands, afterwards it ends the drive.
        if (!scripted_state(session.probe().player_session().state())) {
            if (!script.masks.empty()) {
                break; // the race is over
            }
            if (held != 0) { // the program holds no keys between commands it has not read
                for (std::uint32_t bit = 1; bit <= control_gear_down; bit <<= 1) {
                    if ((held & bit) != 0) {
                        session.input().record_key(0, deadline, bit, false);
                    }
                }
                held = 0;
            }
            ++script.live_steps;
            session.loop().advance(deadline, {});
            continue;
        }
        // Asked before the keys are chosen, with the number of steps already commanded. replay()
        // depends on this order: it stops at masks.size(), so masks[step] stays in range, even for
        // an empty list.
        if (done(session.probe().player_session(), script.masks.size())) {
            break;
        }
        std::uint32_t const keys = keys_of(session.probe().player_body().body(), script.masks.size());
        // Sends an event for each changed bit: going from 5 to 6 presses 2, releases 1 and leaves
        // 4 held. The loop covers the bits up to control_gear_down.
        for (std::uint32_t bit = 1; bit <= control_gear_down; bit <<= 1) {
            if (((keys ^ held) & bit) != 0) {
                session.input().record_key(0, deadline, bit, (keys & bit) != 0);
            }
        }
        held = keys;
        script.masks.push_back(keys);
        session.loop().advance(deadline, {});
    }
    script.laps = session.probe().player_session().completed_laps();
    script.best_lap_ms = session.probe().player_session().best_lap_ms();
    return script;
}

} // namespace

LapScript drive_laps(SessionRequest const& request, std::uint32_t laps, std::uint32_t extra_steps,
                     std::uint32_t seed)
{
    std::optional<std::size_t> finished;
    LapScript script = drive(
        request, seed, [](simulation::BodyState const& body, std::size_t) { return lap_keys(car_of(body)); },
        [&](race::Session const& session, std::size_t steps) {
            // Remembers the first step count at which the laps were complete. Finished at 1000
            // with 50 extra steps, the drive stops at 1050 masks; it may stop sooner if the race
            // leaves its driving states or the step limit is reached.
            if (!finished && session.completed_laps() >= laps) {
                finished = steps;
            }
            return finished && steps == *finished + extra_steps;
        });
    // Reached when the race ended or the step limit ran out before the laps were done, so a caller
    // does not get a script that falls short.
    if (script.laps < laps) {
        throw std::runtime_error("Lap script drove no lap");
    }
    return script;
}

// Must be given the request and seed of the recorded drive to start from the same conditions. If
// the race ends before the list does, the returned script holds just the masks used.
LapScript replay(SessionRequest const& request, std::vector<std::uint32_t> const& masks, std::uint32_t seed)
{
    LapScript script = drive(
        request, seed, [&](simulation::BodyState const&, std::size_t step) { return masks[step]; },
        [&](race::Session const&, std::size_t steps) { return steps == masks.size(); });
    return script;
}

} // namespace varn::test
