/*
 * Refills and spends one peer's message allowance, counted in thousandths so that whole
 * milliseconds earn exact amounts.
 */
#include "network/sender_budget.hpp"

#include <algorithm>

namespace varn::network {

bool SenderBudget::spend(std::uint64_t now_ms) noexcept
{
    constexpr std::uint64_t full = std::uint64_t{burst} * 1000;
    if (!started_) {
        started_ = true;
        refilled_ms_ = now_ms;
        millis_ = static_cast<std::uint32_t>(full);
    } else if (now_ms > refilled_ms_) {
        // The elapsed time is capped before multiplying, so a long gap cannot overflow; 125 ms
        // earn 4000, four messages.
        std::uint64_t const gained = std::min<std::uint64_t>(now_ms - refilled_ms_, full) * per_second;
        millis_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(full, millis_ + gained));
        refilled_ms_ = now_ms;
    }
    if (millis_ < 1000) {
        return false;
    }
    millis_ -= 1000;
    return true;
}

} // namespace varn::network
