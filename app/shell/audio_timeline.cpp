/*
 * Turns elapsed application time into whole frames for an offline service. The fraction left by
 * one call is added before the next division, so many short steps mix as many frames as one long
 * step.
 */
#include "app/shell/audio_timeline.hpp"

#include "app/shell/audio_port.hpp"

#include <algorithm>

namespace varn {

namespace {
constexpr std::uint64_t nanoseconds_per_second = 1'000'000'000;
}

void AudioTimeline::reset(std::uint64_t now_ns) noexcept
{
    time_ns_ = now_ns;
    remainder_ = 0;
}

void AudioTimeline::advance(std::uint64_t now_ns)
{
    if (time_ns_ >= now_ns) {
        return;
    }
    std::uint64_t const delta = now_ns - time_ns_;
    time_ns_ = now_ns;
    if (service_ == nullptr || !service_->is_offline()) {
        return;
    }
    // Whole seconds and the rest apart, so that the products stay far inside 64 bits.
    std::uint64_t const carried = (delta % nanoseconds_per_second) * frames_per_second + remainder_;
    // A step of 1 ms gives 44 frames and carries 100,000,000, a tenth of a frame.
    remainder_ = carried % nanoseconds_per_second;
    std::uint64_t frames =
        (delta / nanoseconds_per_second) * frames_per_second + carried / nanoseconds_per_second;
    // 10,000 frames go out as 4096, 4096 and 1808.
    while (frames > 0) {
        auto const n = static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, chunk_frames));
        service_->mix_offline(n);
        frames -= n;
    }
}

} // namespace varn
