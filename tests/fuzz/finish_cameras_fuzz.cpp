// Finish-camera containers.
#include "scene/load/track_records.hpp"
#include "tests/fuzz/fuzz_support.hpp"

VARN_FUZZ_HARNESS(data, size)
{
    varn::fuzz::refused_or_read([&] {
        auto const cameras = varn::scene::parse_finish_cameras({data, size});
        varn::fuzz::require(cameras.size() <= 50, "at most fifty cameras");
    });
    return 0;
}
