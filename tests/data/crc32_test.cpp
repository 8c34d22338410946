/*
 * Checks crc32 against known checksums, whole and in pieces, and the first two steps of
 * SourceRandom.
 */
#include "data/crc32.hpp"
#include "data/source_random.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace varn {
namespace {

TEST(Crc32, MatchesKnownChecksums)
{
    struct Case {
        std::string bytes;
        std::uint32_t crc;
    };
    // The last case uses the count constructor because a "\0" literal would convert to an empty
    // string.
    for (auto const& [bytes, crc] : std::vector<Case>{
             {"", 0x00000000u},
             {"123456789", 0xCBF43926u},
             {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
             {std::string(1, '\0'), 0xD202EF8Du},
         }) {
        EXPECT_EQ(crc32(bytes), crc) << bytes;
    }
}

TEST(Crc32, ContinuesAcrossPieces)
{
    std::string const whole = "123456789";
    auto const* data = reinterpret_cast<std::uint8_t const*>(whole.data());
    // The value returned for the first 4 bytes is all that is needed to go on with the other 5.
    std::uint32_t const first = crc32_update(0, {data, 4});
    EXPECT_EQ(crc32_update(first, {data + 4, 5}), 0xCBF43926u);
}

TEST(SourceRandom, FollowsTheLinearCongruentialStream)
{
    SourceRandom random{0};
    // state 2531011 -> value 38; then 2531011 * 214013 + 2531011 mod 2^32
    EXPECT_EQ(random.next(), (2531011u >> 16) & 0x7fffu);
    std::uint32_t const expected_state = 2531011u * 214013u + 2531011u;
    EXPECT_EQ(random.next(), (expected_state >> 16) & 0x7fffu);
    // next returns 15 bits, here 7719, while state keeps the full 32.
    EXPECT_EQ(random.state, expected_state);
}

} // namespace
} // namespace varn
