// Upgraded GLB models: every reference of the converted model stays inside it.
#include "data/glb_model.hpp"
#include "tests/fuzz/model_references.hpp"

VARN_FUZZ_HARNESS(data, size)
{
    varn::fuzz::refused_or_read([&] {
        varn::fuzz::require_model_references(varn::parse_glb_model({data, size}));
    });
    return 0;
}
