/*
 * Speaks a line protocol over text streams: one function announces the step count, the other
 * gathers bytes up to a line feed and hands the line to a parser that returns a command or throws.
 * Both masks go through one digit reader, which reports how far it got; the parser uses that
 * length to find the separator and to refuse trailing characters.
 */
#include "app/shell/step_input.hpp"

#include <istream>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace varn {
namespace {

// Leading decimal digits as a mask; nothing when there are none, on overflow or a foreign bit.
std::optional<std::uint32_t> parse_mask(std::string_view text, std::size_t& length)
{
    std::uint64_t value = 0;
    length = 0;
    while (length < text.size() && text[length] >= '0' && text[length] <= '9') {
        value = value * 10 + static_cast<std::uint64_t>(text[length] - '0');
        // Tested after every digit, so the value is within 32 bits before each multiplication and
        // the 64-bit sum cannot wrap.
        if (value > 0xffffffffu) {
            return std::nullopt;
        }
        ++length;
    }
    // With the allowed bits 0x30f, 783 passes and 16 is refused.
    if (length == 0 || (value & ~std::uint64_t{step_driving_keys}) != 0) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

StepCommand interpret(std::string_view line)
{
    if (line == "live") {
        return StepCommand{true, 0, 0};
    }
    if (line.size() <= 4 || !line.starts_with("step ")) {
        throw std::runtime_error("Step input expects 'step HELD_MASK [PLAYER2_MASK]' or 'live'");
    }
    std::string_view rest = line.substr(5);
    std::size_t length = 0;
    auto const held = parse_mask(rest, length);
    if (!held) {
        throw std::runtime_error("Step input requires an unsigned decimal driving-key mask");
    }
    StepCommand command{false, *held, 0};
    rest.remove_prefix(length);
    if (rest.empty()) {
        return command;
    }
    if (rest.front() != ' ') {
        throw std::runtime_error("Step input requires space-separated driving-key masks");
    }
    rest.remove_prefix(1);
    auto const second = parse_mask(rest, length);
    // Unread characters count as an error here, so "step 1 2 " fails, as does "step 1 " for want
    // of digits.
    if (!second || length != rest.size()) {
        throw std::runtime_error("Step input requires an unsigned decimal player2 driving-key mask");
    }
    command.player2_mask = *second;
    return command;
}

} // namespace

StepCommand read_step_command(std::istream& input)
{
    std::string line;
    for (;;) {
        char c = 0;
        if (!input.get(c)) {
            throw std::runtime_error("Step input reached EOF before a complete command");
        }
        if (c == '\n') {
            return interpret(line);
        }
        // The line feed is tested first, so a line of exactly 64 bytes is accepted and the 65th
        // byte throws.
        if (line.size() == 64) {
            throw std::runtime_error("Step input command exceeds64 bytes");
        }
        line.push_back(c);
    }
}

void write_step_ready(std::ostream& output, std::uint64_t step_count)
{
    output << "VARN_STEP " << step_count << '\n';
    output.flush();
    if (!output) {
        throw std::runtime_error("Writing step input readiness failed");
    }
}

} // namespace varn
