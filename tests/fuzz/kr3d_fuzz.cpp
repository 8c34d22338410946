// KR3D model containers: every reference of a parsed model stays inside it.
#include "data/kr3d.hpp"
#include "tests/fuzz/model_references.hpp"

VARN_FUZZ_HARNESS(data, size)
{
    varn::fuzz::refused_or_read([&] {
        varn::fuzz::require_model_references(varn::parse_kr3d({data, size}));
    });
    return 0;
}
