#pragma once

#include <cstdint>
#include <iosfwd>

namespace varn {

// The driving-key bits a scripted step may hold.
inline constexpr std::uint32_t step_driving_keys = 0x30f;

// One command of the step-input protocol; "live" has both masks 0.
struct StepCommand {
    bool live = false;
    std::uint32_t held_mask = 0;    // player one's driving keys
    std::uint32_t player2_mask = 0; // player two's driving keys
};

// Reads one "step HELD_MASK [PLAYER2_MASK]" or "live" line of at most 64 bytes; blocks until the
// line feed. Throws std::runtime_error with the sentence of the broken rule.
StepCommand read_step_command(std::istream& input);

// Writes "VARN_STEP " + the step count + "\n" and flushes; throws std::runtime_error
// "Writing step input readiness failed" when the stream has failed.
void write_step_ready(std::ostream& output, std::uint64_t step_count);

} // namespace varn
