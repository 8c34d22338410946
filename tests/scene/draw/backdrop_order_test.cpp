// The sky moved behind the opaque world it is drawn under, never past what could show it.
#include "scene/draw/backdrop_order.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace varn::scene {
namespace {

// One draw a letter: S a far backdrop, Q a flat sky quad, O an opaque world draw, A an opaque
// alpha-tested one, N one without depth write, B a blended one, T a 2-D overlay.
std::vector<gpu::DrawBatch> draws_of(std::string const& letters)
{
    std::vector<gpu::DrawBatch> draws;
    for (char letter : letters) {
        gpu::DrawBatch d;
        d.dynamic = letter == 'Q' || letter == 'T' ? 0 : 1;
        d.count = 6;
        d.binding.depth_test = letter == 'Q' || letter == 'T' ? 0 : 1;
        d.binding.depth_write = letter == 'S' || letter == 'N' || letter == 'Q' || letter == 'T' ? 0 : 1;
        d.binding.depth_far = letter == 'S' ? 1 : 0;
        d.binding.alpha_test = letter == 'A' ? 1 : 0;
        d.binding.blend = letter == 'B' ? 1 : 0;
        d.first = static_cast<std::uint32_t>(draws.size()); // tells the draws apart
        draws.push_back(d);
    }
    return draws;
}

std::string letters_of(std::vector<gpu::DrawBatch> const& draws, std::string const& original)
{
    std::string out;
    for (gpu::DrawBatch const& d : draws) {
        out += original.at(d.first);
    }
    return out;
}

TEST(BackdropOrder, TheSkyGoesBehindTheOpaqueWorldUpToWhatCouldShowIt)
{
    struct Case {
        char const* frame;
        std::size_t first;
        std::size_t end;
        char const* placed;
        std::size_t begins;
    };
    Case const cases[] = {
        {"SSOAOBO", 0, 2, "OAOSSBO", 3}, // stops before the blended draw
        {"SOOONO", 0, 1, "OOOSNO", 3},   // and before one that writes no depth
        {"SOOT", 0, 1, "OOST", 2},       // and before an overlay
        {"SOO", 0, 1, "OOS", 2},         // or goes last
        {"SBO", 0, 1, "SBO", 0},         // a wall at once leaves it first
        {"QOOB", 0, 1, "QOOB", 0},       // a flat sky quad keeps its place
        {"OSOB", 1, 2, "OOSB", 2},       // from where it began
        {"OO", 2, 2, "OO", 2},           // no backdrop
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.frame);
        std::vector<gpu::DrawBatch> draws = draws_of(c.frame);
        EXPECT_EQ(place_backdrop_behind_opaque(draws, c.first, c.end), c.begins);
        EXPECT_EQ(letters_of(draws, c.frame), c.placed);
    }
}

} // namespace
} // namespace varn::scene
