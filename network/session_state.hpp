#pragma once

#include "network/linkup_session.hpp"
#include "network/message.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varn::network {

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
std::string_view end_reason_text(EndReason reason) noexcept;

// An end reason as a disconnect's data code.
constexpr std::uint32_t end_code(EndReason reason) noexcept
{
    return static_cast<std::uint32_t>(reason);
}

} // namespace varn::network
