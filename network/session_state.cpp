/*
 * Turns session phases and end reasons into text by table lookup. They treat values out of range
 * differently: a bad phase throws, while an unknown reason gives a general text.
 */
#include "network/session_state.hpp"

#include <array>
#include <stdexcept>

namespace varn::network {

std::string_view phase_name(SessionPhase phase)
{
    auto const index = static_cast<std::uint32_t>(phase);
    static constexpr std::array<std::string_view, 8> names{"idle", "connecting", "lobby",   "loading",
                                                           "grid", "racing",     "results", "failed"};
    if (index >= names.size()) {
        throw std::logic_error("Invalid network phase");
    }
    return names[index];
}

std::string_view end_reason_text(EndReason reason) noexcept
{
    static constexpr std::array<std::string_view, 11> texts{
        "Incompatible game protocol", "Game data differs from the host", "Session full",
        "Race already started",       "Invalid session message",         "Host left the session",
        "Connection timed out",       "Race started without you",        "Race loading cancelled",
        "Unable to load the race",    "Race loading timed out"};
    auto const code = static_cast<std::size_t>(reason);
    // Reasons count from 1, so code 1 reads texts[0] and 11 the last entry. Testing for 0 first
    // also keeps code - 1 from wrapping around.
    if (code < 1 || code > texts.size()) {
        return "Connection ended";
    }
    return texts[code - 1u];
}

} // namespace varn::network
