/*
 * Checks how UI artwork is found, size-checked and decoded, using a temporary tree with an
 * "original" and a "mega" set. Most tests write small WebP files into that tree, call the lookup
 * or a loader, and compare the resulting path, the surface width or the exact error text. Because
 * messages are compared word for word, rewording an error breaks these tests. Where a call is
 * expected to succeed under error_text, the expected string is "(no exception)". The last two
 * tests leave the temporary tree and use the executable's folder and the runtime directory's own
 * artwork.
 */
#include "data/ui_artwork.hpp"
#include "data/utf8_path.hpp"
#include "tests/support/build_tree.hpp"
#include "tests/support/byte_writer.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/platform.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/webp_writer.hpp"

#include <SDL3/SDL_filesystem.h>
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace varn {
namespace {

namespace fs = std::filesystem;
using test::error_text;

// GoogleTest builds a new fixture object for each test, so files written by one test are not seen
// by another. The member temp must stay declared before root, because members are initialised in
// declaration order and root is derived from temp.
class UiArtwork : public ::testing::Test {
  protected:
    test::TempDir temp;
    fs::path const root = temp / "ui";

    void SetUp() override
    {
        fs::create_directories(root / "original");
        fs::create_directories(root / "mega");
    }

    // Takes the set folder and the name in one string, such as "mega/hud/only.webp", and fills the
    // picture with a single opaque colour. The canonical path is returned because the tests
    // compare it with lookup results and messages; a symbolic link in the temporary directory's
    // path would otherwise make equal files look different. canonical throws for a file that does
    // not exist, so the write has to come first.
    fs::path put(std::string const& set_and_name, int width, int height) const
    {
        fs::path const file = root / set_and_name;
        test::write_bytes(file, test::encode_webp(width, height, {10, 20, 30, 255}));
        return fs::canonical(file);
    }

    // The counterpart of put for contents that are not a proper picture, such as empty, damaged or
    // oversized files.
    fs::path put_bytes(std::string const& set_and_name, std::vector<std::uint8_t> const& bytes) const
    {
        fs::path const file = root / set_and_name;
        test::write_bytes(file, bytes);
        return fs::canonical(file);
    }
};

TEST_F(UiArtwork, FindsTheMegaCopyOnlyWhenAsked)
{
    fs::path const original = put("original/both.webp", 1, 1);
    fs::path const mega = put("mega/both.webp", 2, 2);
    fs::path const mega_only = put("mega/hud/only.webp", 1, 1);

    EXPECT_EQ(find_ui_artwork(root, "both.webp", false), original);
    EXPECT_EQ(find_ui_artwork(root, "both.webp", true), mega);
    // The file exists in the mega set alone, so a lookup without mega yields nullopt and no error.
    EXPECT_EQ(find_ui_artwork(root, "hud/only.webp", false), std::nullopt);
    // Both the folder and the file name differ in case from the disk, yet the result carries the
    // spelling on disk.
    EXPECT_EQ(find_ui_artwork(root, "HUD/Only.webp", true), mega_only);
    EXPECT_EQ(find_ui_artwork(root, "missing.webp", true), std::nullopt);
}

TEST_F(UiArtwork, MatchesNamesWithoutRegardToCase)
{
    fs::path const file = put("original/cpyright.webp", 640, 480);
    EXPECT_EQ(find_ui_artwork(root, "CPYRIGHT.WEBP", false), file);
}

TEST_F(UiArtwork, UsesTheAssetPathRules)
{
    put("original/x.webp", 1, 1);
    // A parent component is refused with an error; it is not reported as a missing file through
    // nullopt.
    EXPECT_EQ(error_text([&] { find_ui_artwork(root, "../x.webp", false); }),
              "Asset paths cannot contain empty, dot or parent components");
    if (!test::windows_build) { // there, names differing only in case are one file
        // The twin is not a WebP file, which does not matter because the lookup stops at the
        // names. An exact match for x.webp exists as well, but it does not win over the twin: the
        // pair is still ambiguous.
        test::write_bytes(root / "original" / "X.WEBP", test::bytes_of("twin"));
        EXPECT_EQ(error_text([&] { find_ui_artwork(root, "x.webp", false); }),
                  "Ambiguous ASCII-insensitive asset component: x.webp");
    }
    test::write_bytes(temp / "plain-file", test::bytes_of("x"));
    EXPECT_EQ(error_text([&] { find_ui_artwork(temp / "plain-file", "x.webp", false); }),
              "Asset root is not a directory: " + display_path(fs::canonical(temp / "plain-file")));
}

TEST_F(UiArtwork, LoadsTheTitleImageOfExactlyTheAuthoredSize)
{
    EXPECT_EQ(error_text([&] { load_title_image(root); }), "Required UI artwork not found: title.webp");
    put("mega/title.webp", 640, 480);
    // A title of the right size in the mega set changes nothing, since the title image is looked
    // up in the original set.
    EXPECT_EQ(error_text([&] { load_title_image(root); }), "Required UI artwork not found: title.webp");
    // One pixel too wide is enough to be refused: 641 is not rounded or cropped to 640.
    put("original/title.webp", 641, 480);
    EXPECT_EQ(error_text([&] { load_title_image(root); }),
              "Frontend image must have its authored 640x480 dimensions: title");
    put("original/title.webp", 640, 480);
    SurfacePtr const title = load_title_image(root);
    ASSERT_TRUE(title);
    EXPECT_EQ(title->w, 640);
}

TEST_F(UiArtwork, HoldsTheCopyrightImageToItsSizeRules)
{
    std::string const aspect =
        "Copyright artwork must preserve its authored 4:3 aspect at 640x480 or greater";
    std::string const exact = "Frontend image must have its authored 640x480 dimensions: cpyright";
    // One picture size with the error expected when mega artwork is allowed and when it is not.
    struct Case {
        int width, height;
        std::string with_mega, without_mega; // empty: accepted
    };
    // The 4:3 rule can be checked as width * 3 == height * 4. 1280x960 gives 3840 on both sides
    // and 644x483 gives 1932, so both pass with mega. 1280x720 gives 3840 against 2880, and
    // 639x480 gives 1917 against 1920, so both fail. 600x450 has the right shape but lies below
    // 640x480. Without mega, 640x480 alone is accepted.
    for (auto const& [width, height, with_mega, without_mega] : std::vector<Case>{
             {640, 480, "", ""},
             {1280, 960, "", exact},
             {1280, 720, aspect, exact},
             {600, 450, aspect, exact},
             {644, 483, "", exact},
             {639, 480, aspect, exact},
         }) {
        // The file goes to the original set, so the mega cases here also show that the loader
        // falls back to it when no mega copy exists. Each pass overwrites the previous picture.
        put("original/cpyright.webp", width, height);
        // Loads the picture and throws if its width is not the one just written, so "(no
        // exception)" proves the right image came back and not merely that nothing failed.
        auto const accepted = [&](bool mega) {
            return error_text([&] {
                SurfacePtr const image = load_copyright_image(root, mega);
                if (image->w != width) {
                    throw std::runtime_error("wrong image");
                }
            });
        };
        EXPECT_EQ(accepted(true), with_mega.empty() ? "(no exception)" : with_mega) << width << "x" << height;
        EXPECT_EQ(accepted(false), without_mega.empty() ? "(no exception)" : without_mega)
            << width << "x" << height;
        // The start-up check has no mega flag and is held to the wider mega rules.
        EXPECT_EQ(error_text([&] { check_copyright_artwork(root); }),
                  with_mega.empty() ? "(no exception)" : with_mega)
            << width << "x" << height;
    }
}

// Start-up checks the copyright picture from its header: a missing or unreadable file is refused
// at once, damaged pixels only when the screen decodes them.
TEST_F(UiArtwork, TheCopyrightCheckReadsTheHeaderAlone)
{
    EXPECT_EQ(error_text([&] { check_copyright_artwork(root); }),
              "Required UI artwork not found: cpyright.webp");
    fs::path const empty = put_bytes("mega/cpyright.webp", {});
    EXPECT_EQ(error_text([&] { check_copyright_artwork(root); }),
              "UI artwork requires a bounded WebP file: " + display_path(empty));
    // The check and the full load must give the same message for the same bad file, so the player
    // sees one wording whichever runs first.
    EXPECT_EQ(error_text([&] { check_copyright_artwork(root); }),
              error_text([&] { load_copyright_image(root, true); }));
    fs::path const garbage = put_bytes("mega/cpyright.webp", {1, 2, 3, 4});
    EXPECT_EQ(error_text([&] { check_copyright_artwork(root); }),
              "Invalid UI artwork " + display_path(garbage) +
                  ": Image requires bounded, nonanimated WebP pixels");
    EXPECT_EQ(error_text([&] { check_copyright_artwork(root); }),
              error_text([&] { load_copyright_image(root, true); }));
    std::vector<std::uint8_t> damaged = test::encode_webp(1280, 960, {10, 20, 30, 255});
    // In a simple lossless WebP the first 25 bytes hold the 12-byte RIFF header, the 8-byte chunk
    // header, a signature byte and 4 bytes with the dimensions. Overwriting from byte 25 on
    // therefore leaves 1280x960 readable while the pixel data is ruined. Starting earlier would
    // damage the size and make the header check fail too.
    std::fill(damaged.begin() + 25, damaged.end(), std::uint8_t{0xff});
    put_bytes("mega/cpyright.webp", damaged);
    EXPECT_EQ(error_text([&] { check_copyright_artwork(root); }), "(no exception)");
    EXPECT_NE(error_text([&] { load_copyright_image(root, true); }), "(no exception)");
}

TEST_F(UiArtwork, PrefersTheMegaCopyrightImage)
{
    put("original/cpyright.webp", 640, 480);
    put("mega/cpyright.webp", 1280, 960);
    // The two copies differ in width so that the width alone tells which file was loaded.
    EXPECT_EQ(load_copyright_image(root, true)->w, 1280);
    EXPECT_EQ(load_copyright_image(root, false)->w, 640);
    // A mega copy of the wrong shape is refused, not passed over.
    put("mega/cpyright.webp", 1280, 720);
    EXPECT_EQ(error_text([&] { load_copyright_image(root, true); }),
              "Copyright artwork must preserve its authored 4:3 aspect at 640x480 or greater");
}

TEST_F(UiArtwork, RefusesUnreadableOrInvalidFiles)
{
    std::vector<std::uint8_t> largest = test::encode_webp(3, 3, {1, 2, 3, 255});
    // Pads a valid 3x3 picture with zero bytes to exactly 0x1000000 (16,777,216) bytes. This size
    // is still accepted, and the bytes after the picture do not disturb decoding.
    largest.resize(0x1000000);
    fs::path const at_limit = put_bytes("original/largest.webp", largest);
    EXPECT_EQ(load_ui_artwork(at_limit)->w, 3);

    // One byte more crosses the limit, so the same picture is now refused for its size.
    largest.push_back(0);
    fs::path const over = put_bytes("original/over.webp", largest);
    fs::path const empty = put_bytes("original/empty.webp", {});
    // The RIFF and WEBP marks stand where they belong but no valid chunk follows, so a test of the
    // marks alone would let this file through.
    fs::path const corrupt = put_bytes("original/corrupt.webp", test::bytes_of("RIFF....WEBPjunk"));
    std::vector<std::uint8_t> noise(64 * 64 * 4);
    for (std::size_t i = 0; i < noise.size(); ++i) {
        // Fixed pseudo-random pixels, the same on each run, compress badly. The encoded file then
        // consists mostly of pixel data, and cutting it in half is sure to lose some.
        noise[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    }
    std::vector<std::uint8_t> cut = test::encode_webp(64, 64, noise);
    // The header survives in the first half, so this case gets past the header check and fails in
    // the decoder, with a different message from the corrupt file.
    cut.resize(cut.size() / 2);
    fs::path const truncated = put_bytes("original/truncated.webp", cut);
    fs::path const missing = root / "original" / "missing.webp";
    fs::path const directory = fs::canonical(root / "mega");

    struct Case {
        fs::path file;
        std::string message;
    };
    for (auto const& [file, message] : std::vector<Case>{
             {missing, "Cannot open UI artwork: " + display_path(missing)},
             {empty, "UI artwork requires a bounded WebP file: " + display_path(empty)},
             {over, "UI artwork requires a bounded WebP file: " + display_path(over)},
             {corrupt, "Invalid UI artwork " + display_path(corrupt) +
                           ": Image requires bounded, nonanimated WebP pixels"},
             {truncated, "Invalid UI artwork " + display_path(truncated) + ": Cannot decode WebP image"},
         }) {
        EXPECT_EQ(error_text([&] { load_ui_artwork(file); }), message);
    }
    // A directory in place of a file is refused with one of the messages, never read.
    EXPECT_NE(error_text([&] { load_ui_artwork(directory); }), "(no exception)");
}

TEST(UiArtworkRoot, LiesBesideTheExecutable)
{
    char const* const base = SDL_GetBasePath();
    // Stops the test here, because building a path from a null pointer is undefined behaviour.
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(ui_artwork_root(), fs::path(base) / "assets" / "ui");
}

TEST(SampleUiArtwork, ShowsTheOpeningScreensInBothSets)
{
    fs::path const root = test::runtime_dir() / "assets" / "ui";
    SurfacePtr const title = load_title_image(root);
    SurfacePtr const original = load_copyright_image(root, false);
    SurfacePtr const mega = load_copyright_image(root, true);
    EXPECT_EQ(title->w, 640);
    EXPECT_EQ(original->w, 640);
    // The loader may fall back to the original picture, which is 640 wide. Demanding more than 640
    // proves that the mega set has its own copy.
    EXPECT_GT(mega->w, 640);
}

} // namespace
} // namespace varn
