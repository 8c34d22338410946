// Start grids: the 32 records, and the placement of every race rank.
#include "simulation/start_placement.hpp"
#include "tests/fuzz/fuzz_support.hpp"
#include "track/track_records.hpp"

// Parses the input as a start grid and asks it for ranks 0 to 15, requiring that each placement
// returned carries the asked rank as its source index.
VARN_FUZZ_HARNESS(data, size)
{
    varn::fuzz::refused_or_read([&] {
        auto const sgrid = varn::scene::parse_sgrid({data, size});
        for (std::uint32_t rank = 0; rank < 16; ++rank) {
            // Each rank has its own wrapper, so a refusal is handled per rank.
            varn::fuzz::refused_or_read([&] {
                varn::simulation::StartPlacement const p = varn::simulation::grid_slot_placement(sgrid, rank);
                varn::fuzz::require(p.source_index == rank, "a slot names its rank");
            });
        }
    });
    return 0;
}
