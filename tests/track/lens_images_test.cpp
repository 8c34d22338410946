/*
 * Checks that a sunny race loads lens flare pictures from an image archive and that other weathers
 * load none. Each test builds its own temporary asset folder, opens a store on it and calls the
 * loader with a chosen weather.
 */
#include "tests/support/bfp_writer.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/temp_dir.hpp"
#include "track/lens_images.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace varn::scene {
namespace {

ResolvedSceneSelection with_weather(std::uint32_t weather)
{
    ResolvedSceneSelection selection;
    selection.resolved_weather = weather;
    return selection;
}

TEST(LensImages, SunnyRacesReadTheSevenFlareImages)
{
    test::TempDir root;
    std::vector<test::Bytes> members;
    for (std::uint8_t m = 0; m < 47; ++m) {
        // Length and fill byte vary with the index, so a wrong member shows up: member 40 is three
        // bytes of 40, member 46 four bytes of 46.
        members.push_back(test::Bytes(3 + m % 5, m));
    }
    test::write_bytes(root / "DATA" / "Image640.BFP", test::write_bfp(members));
    AssetStore const assets(root.path(), {});
    std::vector<ModelContainer::Texture> const images = load_lens_images(assets, with_weather(1));
    ASSERT_EQ(images.size(), 7u);
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(images[i].name, "LENS" + std::to_string(i + 1) + "320");
        EXPECT_EQ(images[i].bytes, members[40 + i]);
        EXPECT_FALSE(images[i].webp);
    }
    for (std::uint32_t weather : {2u, 3u, 4u, 5u}) {
        EXPECT_TRUE(load_lens_images(assets, with_weather(weather)).empty()) << weather;
    }

    // Too few members: the archive's own error.
    members.resize(46);
    // With 46 members the last index is 45, but the seventh image needs member 46.
    test::write_bytes(root / "DATA" / "Image640.BFP", test::write_bfp(members));
    AssetStore const short_archive(root.path(), {});
    EXPECT_THROW(load_lens_images(short_archive, with_weather(1)), std::out_of_range);
}

TEST(LensImages, OnlyASunnyRaceOpensTheArchive)
{
    test::TempDir root;
    AssetStore const assets(root.path(), {});
    EXPECT_TRUE(load_lens_images(assets, with_weather(2)).empty());
    // A result of 0 from rfind at position 0 means the message starts with this prefix.
    EXPECT_EQ(
        test::error_text([&] { load_lens_images(assets, with_weather(1)); }).rfind("Asset not found: ", 0),
        0u);
}

} // namespace
} // namespace varn::scene
