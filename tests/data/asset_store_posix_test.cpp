#include "data/asset_store.hpp"
#include "tests/data/asset_store_fixture.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/temp_dir.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

// What needs a file system that tells names apart by case, and symbolic links: Linux's. On
// Windows, names differing only in case are one file, so no folder can hold an ambiguity.
namespace varn {
namespace {

namespace fs = std::filesystem;
using test::AssetStoreTest;
using test::error_text;
using test::TempDir;

TEST_F(AssetStoreTest, RefusesAmbiguousComponents)
{
    test::write_file(game / "Data/config.bfp", "other");
    AssetStore const store(game, {});
    EXPECT_EQ(error_text<std::runtime_error>([&] { store.resolve("data/config.bfp"); }),
              "Ambiguous ASCII-insensitive asset component: config.bfp");
    EXPECT_EQ(error_text<std::runtime_error>([&] { store.resolve("data/Config.Bfp"); }),
              "Ambiguous ASCII-insensitive asset component: Config.Bfp");
}

TEST_F(AssetStoreTest, AnErrorUnderTheBundledRootDoesNotFallBackToTheGameDataRoot)
{
    fs::path const bundled = temp / "bundled";
    test::write_file(bundled / "data/config.bfp", "bundled");
    test::write_file(bundled / "data/CONFIG.BFP", "twice");
    AssetStore const store(game, bundled);
    EXPECT_EQ(error_text<std::runtime_error>([&] { store.resolve("data/config.bfp"); }),
              "Ambiguous ASCII-insensitive asset component: config.bfp");
}

TEST_F(AssetStoreTest, SymbolicLinksMustStayInsideTheRoot)
{
    test::write_file(temp / "outside/secret.bin", "secret");
    fs::create_directory_symlink(temp / "outside", game / "escape");
    fs::create_directory_symlink(game / "Data", game / "alias");
    fs::create_symlink(temp / "outside/secret.bin", game / "data2/secret.bin");
    AssetStore const store(game, {});
    EXPECT_EQ(error_text<std::runtime_error>([&] { store.resolve("escape/secret.bin"); }),
              "Asset path escapes the game-data root: escape/secret.bin");
    EXPECT_EQ(error_text<std::runtime_error>([&] { store.read("DATA2/Secret.bin"); }),
              "Asset path escapes the game-data root: DATA2/Secret.bin");
    EXPECT_EQ(store.resolve("alias/config.bfp"), fs::canonical(game / "Data/CONFIG.BFP"));
    // A dangling link cannot be made canonical: the file-system library's error passes through.
    fs::create_symlink(temp / "nowhere", game / "data2/dangling.bin");
    EXPECT_THROW(store.resolve("data2/dangling.bin"), fs::filesystem_error);
}

} // namespace
} // namespace varn
