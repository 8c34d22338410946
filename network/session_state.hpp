#pragma once

#include "network/linkup_session.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varn::network {

// End reasons: a SessionEnd's byte and a disconnect's data code.
enum EndReason : std::uint8_t {
    end_protocol = 1,
    end_game_data = 2,
    end_full = 3,
    end_started = 4,
    end_invalid = 5,
    end_host_left = 6,
    end_timed_out = 7,
    end_without_you = 8,
    end_cancelled = 9,
    end_load_failed = 10,
    end_load_timed_out = 11,
};

// The sequence number, generation or revision after `value`; 0 is skipped (it means "none").
constexpr std::uint32_t next_counter(std::uint32_t value) noexcept
{
    return value == 0xFFFFFFFFu ? 1u : value + 1u;
}

// True when counter `a` lies after `b` in 32-bit wrap-around order: 1 to 2^31 - 1 steps ahead.
constexpr bool counter_after(std::uint32_t a, std::uint32_t b) noexcept
{
    return a != b && static_cast<std::int32_t>(a - b) >= 0;
}

// "idle" .. "failed"; a phase above 7 throws std::logic_error "Invalid network phase".
std::string_view phase_name(SessionPhase phase);
// The text of an end reason; any other value gives "Connection ended".
std::string_view end_reason_text(std::uint8_t reason) noexcept;

} // namespace varn::network
