/*
 * Keeps a send interval in step with the link: start seeds a level, add_sample nudges it by the
 * mean of the last four round trips, and interval_ms turns it into milliseconds.
 */
#include "network/cadence.hpp"

namespace varn::network {

void Cadence::start(std::uint32_t rtt_ms) noexcept
{
    samples_.fill(rtt_ms);
    level_ = rtt_ms <= 50    ? 0
             : rtt_ms <= 100 ? 1
             : rtt_ms <= 150 ? 2
             : rtt_ms <= 200 ? 4
             : rtt_ms <= 500 ? 16
                             : 30;
}

bool Cadence::add_sample(std::uint32_t rtt_ms) noexcept
{
    for (std::size_t i = 0; i + 1 < samples_.size(); ++i) {
        samples_[i] = samples_[i + 1];
    }
    samples_.back() = rtt_ms;
    std::uint32_t sum = 0;
    for (std::uint32_t sample : samples_) {
        sum += sample; // unsigned 32-bit, as the average has always been taken
    }
    std::uint32_t const average = sum / 4;
    // Means from 90 to 155 leave the level alone; lowering stops at 6, even if start chose less.
    if (average > 155) {
        if (level_ < 32) {
            ++level_;
            return true;
        }
    } else if (average < 90 && level_ > 6) {
        --level_;
        return true;
    }
    return false;
}

std::uint32_t Cadence::interval_ms() const noexcept
{
    if (level_ == 0) {
        return 1;
    }
    if (level_ >= 32) {
        return 3000;
    }
    // Level 4 gives 165 ms, level 31 gives 1056.
    return 33u * (level_ + 1u);
}

} // namespace varn::network
