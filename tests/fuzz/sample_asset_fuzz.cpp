// Sample files (WAV, or Ogg Vorbis replacements): the format check, then the mixer's decoder,
// and a short offline mix of what loaded.
#include "audio/sample_asset.hpp"
#include "audio/service.hpp"
#include "tests/fuzz/fuzz_support.hpp"

VARN_FUZZ_HARNESS(data, size)
{
    static varn::audio::Service service{varn::audio::Settings{}, true};
    varn::fuzz::refused_or_read([&] {
        varn::audio::check_encoded_sample({data, size});
        std::uint32_t const rate = service.load_encoded_sample(1, {data, size});
        varn::fuzz::require(rate >= 1 && rate <= 384000, "a loaded sample has a bounded rate");
        service.start_sample(1, 1, 1.0f);
        (void)service.mix_offline(512);
    });
    service.release_samples();
    return 0;
}
