#pragma once

// Step-input scripts that drive the player's car round the sample track: the keys are
// found by driving the same race headless, steering towards the centre line ahead, and kept as
// one driving-key mask per scripted step ("step MASK" lines for `varn --step-input`). The same
// steering serves a driver that reads the car's place from the program's frame trace each step.

#include "session/session_request.hpp"
#include "tests/support/interactive_process.hpp"
#include "tests/support/trace_watch.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace varn::test {

// Below this speed (units per step) the car keeps the throttle open, above it coasts: slower than
// every rival, so the field pulls away and nobody comes up from behind within a few laps, and the
// same keys drive the same line whatever the rivals do.
inline constexpr double lap_cruise_speed = 1.2;

// Where player one's car is (units, the frame trace's body_x and body_z over 65536) and where it
// was one step before.
struct LapCar {
    double x = 0, z = 0;
    double previous_x = 0, previous_z = 0;
};

// The driving keys of the next step: towards the centre line a little way ahead, throttle up to
// the cruising speed.
std::uint32_t lap_keys(LapCar const& car);

// Drives a running `varn --step-input --trace` in closed loop: answers each "VARN_STEP N" with the
// lap_keys of the car on the frame trace's row of step N, until `done` holds on that row (left
// unanswered: the caller writes the next command) or the program stops asking within
// `step_timeout`. Returns the rows the steps were answered from; the last one is the row `done`
// held on, or the last row seen. With `sent`, the keys of each answer are added to it in order.
std::vector<TraceRow> drive_by_trace(InteractiveProcess& program, TraceWatch& trace,
                                     std::function<bool(TraceRow const&)> const& done,
                                     std::chrono::milliseconds step_timeout = std::chrono::seconds{120},
                                     std::vector<std::uint32_t>* sent = nullptr);

// The race the menus set up when every choice is confirmed as offered, in race mode `mode` (not
// Linkup), optionally without qualifying.
SessionRequest offered_race(race::RaceMode mode, bool qualifying = true);

struct LapScript {
    // Player one's driving keys (steer, throttle, brake bits) of each step the program reads a
    // command for, in order: the steps of the race, not those of the start lights or a rolling
    // approach, which run without commands.
    std::vector<std::uint32_t> masks;
    std::uint32_t laps = 0;        // laps completed when the script ends
    std::uint32_t best_lap_ms = 0; // in the headless drive
    std::uint64_t live_steps = 0;  // steps before the first command

    // One "step MASK" line per mask, then `tail` ("live\n" hands the race back to the clock).
    std::string lines(std::string const& tail = "live\n") const;
};

// Drives `request` on the sample data until player one has completed `laps` laps (or the race has
// ended), then `extra_steps` more commanded steps. `seed` seeds the race's random stream, which
// places and drives the rivals. Throws std::runtime_error "Lap script drove no lap" when the car
// cannot finish the laps within ten minutes of racing.
LapScript drive_laps(SessionRequest const& request, std::uint32_t laps, std::uint32_t extra_steps = 0,
                     std::uint32_t seed = 1);

// Plays `masks` as the commands of `request` with the race's random stream seeded by `seed`: what
// the script does to a race whose rivals differ from the one it was made in (the masks played are
// the ones given; it ends early when the race leaves its driving states).
LapScript replay(SessionRequest const& request, std::vector<std::uint32_t> const& masks, std::uint32_t seed);

} // namespace varn::test
