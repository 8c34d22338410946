/*
 * Checks which archive members the weather, engine and surface images are read from, and how a bad
 * selection or archive is reported. The generated archive gives its members different sprite
 * colours, so comparing an image's bytes shows which member it came from.
 */
#include "scene/effects/engine_effects.hpp"
#include "scene/effects/surface_effects.hpp"
#include "scene/effects/weather.hpp"
#include "tests/scene/effects/effect_fixtures.hpp"
#include "tests/support/bfp_writer.hpp"
#include "tests/support/bundled_store.hpp"
#include "tests/support/effect_image_writer.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

namespace varn::scene {
namespace {

using test::content_for;
using test::error_text;

class EffectImages : public test::BundledStore {};

TEST_F(EffectImages, ComeFromTheirMembersOfTheImageArchive)
{
    WeatherImages const weather(*store);
    EXPECT_EQ(weather.images[0], test::effect_sprite_bmp(32, test::effect_sprite_colour(13)));
    EXPECT_EQ(weather.images[2], test::effect_sprite_bmp(32, test::effect_sprite_colour(15)));
    EngineImages const engine(*store);
    EXPECT_EQ(engine.image, test::effect_sprite_bmp(32, test::effect_sprite_colour(16)));

    // Track 6 takes variant 3: members 0, 4, 5, 7, 11 and 12.
    SurfaceImages const surface(*store, content_for(2, 6));
    EXPECT_EQ(surface.variant, 3);
    // Image i must come from member members[i], so image 2 holds the colour of member 5.
    std::array<std::size_t, 6> const members{0, 4, 5, 7, 11, 12};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(surface.images[i], test::effect_sprite_bmp(32, test::effect_sprite_colour(members[i])))
            << i;
    }
    // Weather 0 is refused on a valid track, and track 10 is refused with a valid weather.
    EXPECT_EQ(error_text([&] { SurfaceImages(*store, content_for(0, 6)); }),
              "Surface effects require an original track and resolved weather");
    EXPECT_EQ(error_text([&] { SurfaceImages(*store, content_for(1, 10)); }),
              "Surface effects require an original track and resolved weather");
}

TEST(EffectImageArchive, ErrorsOfAShortArchivePassThrough)
{
    test::TempDir root;
    // Fourteen members end at index 13. Weather finds its first image there but needs members up
    // to 15, and the engine needs member 16, so both run past the end.
    test::write_bytes(root.path() / "data/image640.bfp",
                      test::write_bfp(std::vector<test::Bytes>(14, test::Bytes(4, 1))));
    AssetStore const store(root.path(), {});
    EXPECT_THROW(WeatherImages{store}, std::out_of_range);
    EXPECT_THROW(EngineImages{store}, std::out_of_range);
    // With no archive at all, the store's own message must reach the caller unchanged.
    test::TempDir empty;
    AssetStore const none(empty.path(), {});
    EXPECT_EQ(error_text([&] { EngineImages{none}; }), "Asset not found: data/image640.bfp");
}

} // namespace
} // namespace varn::scene
