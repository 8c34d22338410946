// Trackside prop families: byte 0 chooses the kind, the rest is the container; a flags family
// also starts its animation.
#include "data/source_random.hpp"
#include "tests/fuzz/fuzz_support.hpp"
#include "track/prop_resources.hpp"

VARN_FUZZ_HARNESS(data, size)
{
    if (size < 1) {
        return 0;
    }
    std::uint32_t const kind = data[0] % 4;
    varn::fuzz::refused_or_read([&] {
        varn::scene::PropResources const props({data + 1, size - 1}, kind);
        for (auto const& [root, cloth] : props.instances) {
            varn::fuzz::require(root < props.actors.size(), "instances name their actors");
            varn::fuzz::require(cloth == props.no_actor || cloth < props.actors.size(), "cloths are actors");
        }
        if (kind == 3) {
            varn::SourceRandom random{1};
            varn::scene::FlagAnimation animation(props, random);
            for (int step = 0; step < 16; ++step) {
                animation.step();
            }
        }
    });
    return 0;
}
