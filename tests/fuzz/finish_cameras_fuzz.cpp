// Finish-camera containers.
#include "tests/fuzz/fuzz_support.hpp"
#include "track/track_records.hpp"

// Parses the input as finish cameras and aborts when a successful parse yields more than fifty.
VARN_FUZZ_HARNESS(data, size)
{
    varn::fuzz::refused_or_read([&] {
        auto const cameras = varn::scene::parse_finish_cameras({data, size});
        varn::fuzz::require(cameras.size() <= 50, "at most fifty cameras");
    });
    return 0;
}
