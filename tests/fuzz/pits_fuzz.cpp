// Pit routes.
#include "tests/fuzz/fuzz_support.hpp"
#include "track/track_records.hpp"

// Requires an accepted pit route to leave no bytes over: 196 bytes must give exactly three
// segments.
VARN_FUZZ_HARNESS(data, size)
{
    varn::fuzz::refused_or_read([&] {
        varn::scene::PitRoute const route = varn::scene::parse_pits({data, size});
        varn::fuzz::require(4 + 64 * route.segments.size() == size, "every byte is a segment");
    });
    return 0;
}
