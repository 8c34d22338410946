// Route points (POINTS) as three readers take them: the barrier lines over a sector grid, one
// car's session and the race progression of sixteen cars, each driven a few steps along the
// route's own points. Bytes 0 and 1 size the sector grid; the rest is the member.
#include "race/race_progression.hpp"
#include "race/session.hpp"
#include "tests/fuzz/fuzz_support.hpp"
#include "track/barrier_data.hpp"

#include <array>
#include <vector>

namespace {

// Runs one input through three separate blocks, each building its reader from the same record
// bytes. The first two bytes size the grid and also choose the arguments of the first session. The
// barrier block checks the counts and indices it gets back, then looks up each segment's start;
// the other two blocks check no result and only exercise the calls. Both take their positions from
// route_point and their time from a counter that rises by 40 a step.
constexpr std::int32_t sector_spacing = 0x400000; // 64 units

// Point B of route record r, or the origin past the end.
varn::Q16Vector route_point(varn::fuzz::Bytes points, std::size_t r)
{
    // Record r starts at 4 + 64 * r and its point lies 12 bytes in, so record 1 is read at offsets
    // 80, 84 and 88.
    std::size_t const at = 4 + 64 * r + 12;
    return {static_cast<std::int32_t>(varn::fuzz::u32_at(points, at)),
            static_cast<std::int32_t>(varn::fuzz::u32_at(points, at + 4)),
            static_cast<std::int32_t>(varn::fuzz::u32_at(points, at + 8))};
}

} // namespace

VARN_FUZZ_HARNESS(data, size)
{
    // Without both leading bytes, the reads below would overrun and the unsigned size - 2 would
    // wrap.
    if (size < 2) {
        return 0;
    }
    std::uint32_t const columns = 1 + data[0] % 8;
    std::uint32_t const rows = 1 + data[1] % 8;
    varn::fuzz::Bytes const points{data + 2, size - 2};

    varn::fuzz::refused_or_read([&] {
        std::vector<std::array<std::int32_t, 2>> centres;
        for (std::uint32_t row = 0; row < rows; ++row) {
            for (std::uint32_t column = 0; column < columns; ++column) {
                // The first row gets the highest second coordinate: three rows lie at 128, 64 and
                // 0 units.
                centres.push_back({static_cast<std::int32_t>(column) * sector_spacing,
                                   static_cast<std::int32_t>(rows - 1 - row) * sector_spacing});
            }
        }
        varn::scene::BarrierData const barriers(points, centres);
        varn::fuzz::require(barriers.sector_lists().size() == centres.size(), "one list per sector");
        for (auto const& list : barriers.sector_lists()) {
            for (std::uint32_t const segment : list) {
                varn::fuzz::require(segment < barriers.segments().size(), "lists name segments");
            }
        }
        for (varn::scene::BarrierSegment const& segment : barriers.segments()) {
            (void)barriers.sector_segments(segment.start);
        }
    });

    varn::fuzz::refused_or_read([&] {
        auto const mode = static_cast<varn::race::RaceMode>(data[1] % 4);
        varn::race::Session session(points, data[0] & 1, mode, 1 + data[0] % 3);
        std::uint64_t now = 0;
        for (std::size_t step = 0; step < 64; ++step) {
            now += 40;
            (void)session.advance(now, route_point(points, step % 300), false);
        }
    });

    varn::fuzz::refused_or_read([&] {
        varn::simulation::RaceGrid grid{};
        for (std::uint32_t i = 0; i < 16; ++i) {
            grid[i] = i;
        }
        varn::race::Session local(points, false, varn::race::RaceMode::single_race, 2);
        varn::race::RaceProgression progression(points, 2, 0, grid, 16, varn::race::RaceMode::single_race);
        std::uint64_t now = 0;
        for (std::size_t step = 0; step < 32; ++step) {
            now += 40;
            std::array<varn::Q16Vector, 16> positions{};
            for (std::size_t car = 0; car < 16; ++car) {
                // Cars run five records apart: car 15 starts at record 75 and ends at 106, or sits
                // at the origin on a shorter route.
                positions[car] = route_point(points, (step + car * 5) % 300);
            }
            (void)local.advance(now, positions[0], false);
            // The progression takes the local session as an argument, so that session is advanced
            // first, to the same time and with car 0's position.
            progression.advance(now, local, positions);
        }
        (void)progression.running_order();
    });
    return 0;
}
