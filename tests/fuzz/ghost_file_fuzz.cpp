// Time Trial ghost files: what decodes (for the track its header names) encodes back to the same
// bytes.
#include "race/ghost_file.hpp"
#include "tests/fuzz/fuzz_support.hpp"

VARN_FUZZ_HARNESS(data, size)
{
    std::string_view const bytes = varn::fuzz::as_text({data, size});
    if (!varn::race::is_ghost_file(bytes)) {
        return 0;
    }
    varn::fuzz::refused_or_read([&] {
        std::uint32_t const track = varn::fuzz::u32_at({data, size}, 8);
        varn::race::GhostFile const file = varn::race::decode_ghost_file(bytes, track);
        varn::fuzz::require(file.samples.size() <= varn::race::ghost_max_samples, "samples are bounded");
        varn::fuzz::require(varn::race::encode_ghost_file(file) == bytes,
                            "the file encodes back to its bytes");
    });
    return 0;
}
