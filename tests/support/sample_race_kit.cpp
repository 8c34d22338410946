// What a race of the sample data needs besides its track: the cars ("data/allcars.bfp", the
// car-name font and eleven model triples), their shadows ("data/lowimage.bfp"), the loading
// pictures ("data/loadhigh.bfp"), the sound banks, and the upgraded HUD and car-name artwork.
#include "tests/support/bfp_writer.hpp"
#include "tests/support/race_artwork_writer.hpp"
#include "tests/support/race_car_writer.hpp"
#include "tests/support/sample_data.hpp"
#include "tests/support/sound_bank_writer.hpp"

#include <vector>

VARN_SAMPLE_DATA(race_kit)
{
    using namespace varn::test;
    std::vector<Bytes> cars{car_name_font()};
    for (std::uint8_t member = 1; member < 34; ++member) {
        cars.push_back(race_car_model(static_cast<std::uint8_t>(1 + member % 12)));
    }
    write_bytes(root / "data/allcars.bfp", write_bfp(cars));
    write_bytes(root / "data/lowimage.bfp", write_bfp(shadow_images()));
    write_bytes(root / "data/loadhigh.bfp", write_loadhigh_bfp());
    write_sound_banks(root);
    write_mega_hud_artwork(root.parent_path() / "ui");
    write_mega_car_name_artwork(root.parent_path() / "ui");
}
