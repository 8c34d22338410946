/*
 * Checks that advancing an AudioTimeline to a time in nanoseconds makes an offline port mix the
 * matching number of 44.1 kHz frames. The fake port logs the size of each request, so a test sees
 * both the total and how it was split. The timeline's own time and its leftover part of a frame
 * are read back as well.
 */
#include "app/shell/audio_port.hpp"
#include "app/shell/audio_timeline.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace varn {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Records the chunk sizes it is asked to mix.
class RecordingPort final : public AudioPort {
  public:
    explicit RecordingPort(bool offline) : offline_{offline} {}
    bool is_active() const override { return true; }
    bool is_offline() const override { return offline_; }
    std::vector<float> mix_offline(std::uint32_t frames) override
    {
        chunks.push_back(frames);
        // Two samples per frame; the cast widens frames before the doubling, so the product isn't
        // computed in 32 bits.
        return std::vector<float>(2 * static_cast<std::size_t>(frames));
    }
    void play_event(audio::Event const&) override {}

    std::vector<std::uint32_t> chunks;

  private:
    bool offline_;
};

TEST(AudioTimeline, MixesTheElapsedFramesInChunksOfAtMost4096)
{
    RecordingPort port{true};
    AudioTimeline timeline{&port};
    timeline.reset(500'000'000);
    timeline.advance(2'000'000'000); // 1.5 s: 66150 frames
    std::vector<std::uint32_t> expected(16, 4096);
    // 16 chunks of 4096 make 65536 frames, and 66150 - 65536 leaves 614.
    expected.push_back(614);
    EXPECT_EQ(port.chunks, expected);
    EXPECT_EQ(timeline.time_ns(), 2'000'000'000u);
    EXPECT_EQ(timeline.remainder(), 0u);
}

TEST(AudioTimeline, NeverGoesBackAndCarriesTheFractionOfAFrame)
{
    RecordingPort port{true};
    AudioTimeline timeline{&port};
    timeline.reset(1'000);
    timeline.advance(1'000);
    timeline.advance(10);
    EXPECT_THAT(port.chunks, IsEmpty());
    EXPECT_EQ(timeline.time_ns(), 1'000u);

    timeline.advance(1'000 + 22'675); // just under one frame of 22,675.7 ns
    EXPECT_THAT(port.chunks, IsEmpty());
    // The remainder counts nanoseconds times 44100, and 1'000'000'000 of these units make one
    // frame. 22675 * 44100 = 999'967'500 falls just short; one nanosecond more gives
    // 1'000'011'600, which is one frame and 11'600 left over.
    EXPECT_EQ(timeline.remainder(), 22'675u * 44'100u);
    timeline.advance(1'000 + 22'676);
    EXPECT_THAT(port.chunks, ElementsAre(1u));
    EXPECT_EQ(timeline.remainder(), 22'676u * 44'100u - 1'000'000'000u);

    timeline.reset(0);
    EXPECT_EQ(timeline.remainder(), 0u);
}

TEST(AudioTimeline, OnlyAccountsTimeWithALiveServiceOrNone)
{
    RecordingPort live{false};
    AudioTimeline bound{&live};
    // A port that is active but not offline gets no mix request: the time jumps ahead and no
    // fraction builds up.
    bound.advance(3'000'000'000);
    EXPECT_THAT(live.chunks, IsEmpty());
    EXPECT_EQ(bound.time_ns(), 3'000'000'000u);
    EXPECT_EQ(bound.remainder(), 0u);

    AudioTimeline unbound{nullptr};
    unbound.advance(7);
    EXPECT_EQ(unbound.time_ns(), 7u);
}

} // namespace
} // namespace varn
