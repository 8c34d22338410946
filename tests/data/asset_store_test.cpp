/*
 * Checks how an asset store turns a requested path into a file, reads it and opens BFP archives.
 * The fixture supplies a small game-data tree in a temporary directory, and tests add or replace
 * files in it to see what the store notices. resolve returns an empty result for an absent asset,
 * while find, read and archive throw with the path as it was asked for. A plain store parses an
 * archive on each request; a store built from another store plus a hook keeps parsed archives, and
 * the hook's call count shows which steps ran.
 */
#include "data/asset_store.hpp"
#include "data/utf8_path.hpp"
#include "tests/data/asset_store_fixture.hpp"
#include "tests/support/bfp_writer.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/temp_dir.hpp"

#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace varn {
namespace {

namespace fs = std::filesystem;
using test::AssetStoreTest;
using test::Bytes;
using test::error_text;
using test::TempDir;

TEST_F(AssetStoreTest, MatchesComponentsWithoutRegardToAsciiCase)
{
    AssetStore const store(game, {});
    fs::path const expected = fs::canonical(game / "Data/CONFIG.BFP");
    for (char const* spelling :
         {"data/config.bfp", "DATA\\Config.BFP", "data\\CONFIG.bfp", "Data/CONFIG.BFP"})
        EXPECT_EQ(store.resolve(spelling), expected) << spelling;
    EXPECT_EQ(store.resolve("data"), fs::canonical(game / "Data"));
    EXPECT_EQ(store.root(), fs::canonical(game));
    EXPECT_TRUE(store.bundled_root().empty());
}

TEST_F(AssetStoreTest, NonAsciiBytesMustMatchExactly)
{
    // The bytes are UTF-8 for an upper-case E acute, t and a lower-case e acute. A hex escape
    // takes in every hex digit that follows it, so a letter from a to f could not stand directly
    // after one here.
    test::write_file(game / utf8_path("Data/\xC3\x89t\xC3\xA9.bin"), "x");
    AssetStore const store(game, {});
    // Only the ASCII letters d and t differ in case from the name on disk, so this one matches.
    EXPECT_TRUE(store.resolve("data/\xC3\x89T\xC3\xA9.bin"));
    EXPECT_FALSE(store.resolve("data/\xC3\xA9t\xC3\xA9.bin")); // lower-case E acute is another byte
}

TEST_F(AssetStoreTest, RefusesMalformedPaths)
{
    AssetStore const store(game, {});
    std::string const relative = "Asset paths must be relative to the game-data root";
    std::string const dots = "Asset paths cannot contain empty, dot or parent components";
    std::string const trailing = "Asset paths cannot end with a separator";
    struct Case {
        std::string path;
        std::string message;
    };
    // The string with a zero byte needs its explicit length of 8, or it would end at "data/a".
    // "data/./" has both a dot component and a trailing separator, and the dot is what gets
    // reported.
    for (auto const& [path, message] : std::vector<Case>{
             {"", relative},
             {"/data/x", relative},
             {"\\data\\x", relative},
             {"c:data", relative},
             {"data/a:b", relative},
             {std::string("data/a\0b", 8), relative},
             {"data//x", dots},
             {"./data", dots},
             {"data/./x", dots},
             {"data/../x", dots},
             {".", dots},
             {"..", dots},
             {"data/./", dots},
             {"data/", trailing},
             {"data\\", trailing},
         })
        EXPECT_EQ(error_text<std::runtime_error>([&] { store.resolve(path); }), message) << path;
    // Ordinary bytes: three dots, spaces; they are simply absent here.
    EXPECT_FALSE(store.resolve("data/..."));
    EXPECT_FALSE(store.resolve("data/a b"));
}

TEST_F(AssetStoreTest, MissingAssets)
{
    AssetStore const store(game, {});
    // CONFIG.BFP is a file, so nothing can lie beneath it; that counts as absent and is not an
    // error for resolve.
    EXPECT_FALSE(store.resolve("data/config.bfp/extra"));
    EXPECT_FALSE(store.resolve("nothing/here"));
    EXPECT_EQ(error_text<std::runtime_error>([&] { store.find("data/config.bfp/extra"); }),
              "Asset not found: data/config.bfp/extra");
    EXPECT_EQ(error_text<std::runtime_error>([&] { store.read("DATA/missing.bin"); }),
              "Asset not found: DATA/missing.bin");
    EXPECT_EQ(error_text<std::runtime_error>([&] { store.archive("data/missing.bfp"); }),
              "Asset not found: data/missing.bfp");
}

TEST_F(AssetStoreTest, BundledRootIsSearchedFirst)
{
    fs::path const bundled = temp / "bundled";
    // The two config files hold different text, so the content read shows which root answered.
    test::write_file(bundled / "data/config.bfp", "bundled");
    AssetStore const store(game, bundled);
    EXPECT_EQ(store.bundled_root(), fs::canonical(bundled));
    Bytes const config = store.read("data/config.bfp");
    EXPECT_EQ(std::string(config.begin(), config.end()), "bundled");
    // The bundled root has no data2 at all, so the search goes on to the game-data root.
    EXPECT_EQ(store.resolve("data2/empty.bin"), fs::canonical(game / "data2/empty.bin"));
}

TEST_F(AssetStoreTest, RootsMustBeDirectories)
{
    test::write_file(temp / "file", "x");
    // The message shows the canonical path, which can differ from the temporary directory's own
    // spelling if that runs through a symbolic link.
    std::string const file = display_path(fs::canonical(temp / "file"));
    EXPECT_EQ(error_text<std::runtime_error>([&] { AssetStore(temp / "file", {}); }),
              "Asset root is not a directory: " + file);
    EXPECT_EQ(error_text<std::runtime_error>([&] { AssetStore(game, temp / "file"); }),
              "Bundled asset root is not a directory: " + file);
    // A path that does not exist fails with the file-system library's exception, not with the
    // store's sentence.
    EXPECT_THROW(AssetStore(temp / "absent", {}), fs::filesystem_error);
}

TEST_F(AssetStoreTest, ReadsWholeRegularFiles)
{
    AssetStore const store(game, {});
    EXPECT_TRUE(store.read("data2/empty.bin").empty());
    Bytes const config = store.read("data/config.bfp");
    EXPECT_EQ(std::string(config.begin(), config.end()), "config");
    EXPECT_EQ(error_text<std::runtime_error>([&] { store.read("data2"); }),
              "Asset is not a regular file: data2");
    // The second argument is the name used in messages, so callers see the path they asked for and
    // not the one on disk.
    EXPECT_EQ(error_text<std::runtime_error>([&] { read_asset_file(game / "data2", "as/asked"); }),
              "Asset is not a regular file: as/asked");
}

TEST(ReadAssetFile, RefusesFilesWhoseSizeIsNotTheirContent)
{
    // Kernel files report sizes that differ from what they hold: 0 for process status, a page for settings.
    fs::path const grows = "/proc/self/status";
    fs::path const shrinks = "/sys/kernel/mm/transparent_hugepage/enabled";
    // The second file must report more bytes than it holds, hence the lower limit on its size.
    // Missing files fail the test instead of skipping it.
    if (!fs::is_regular_file(grows) || !fs::is_regular_file(shrinks) || fs::file_size(shrinks) < 64)
        FAIL() << "this test needs the kernel files it reads";
    EXPECT_EQ(error_text<std::runtime_error>([&] { read_asset_file(grows, "proc/status"); }),
              "Asset changed size while reading: proc/status");
    EXPECT_EQ(error_text<std::runtime_error>([&] { read_asset_file(shrinks, "sys/enabled"); }),
              "Cannot read complete asset: sys/enabled");
}

TEST_F(AssetStoreTest, PlainStoreParsesArchivesEveryTime)
{
    test::write_bytes(game / "Data/x.bfp", test::write_bfp({test::bytes_of("one")}));
    AssetStore const store(game, {});
    BfpArchive const first = store.archive("data/x.bfp");
    EXPECT_EQ(first.size(), 1u);
    test::write_bytes(game / "Data/x.bfp", test::write_bfp({Bytes{1}, Bytes{2}}));
    EXPECT_EQ(store.archive("data/x.bfp").size(), 2u);
    // The first archive keeps its one member although the file was rewritten and parsed again.
    EXPECT_EQ(first.size(), 1u);
    EXPECT_EQ(error_text<std::runtime_error>([&] { store.archive("data/config.bfp"); }),
              "data/config.bfp: Truncated BFP header");
}

TEST_F(AssetStoreTest, CachingStoreOpensEachArchiveOnce)
{
    test::write_bytes(game / "Data/x.bfp", test::write_bfp({test::bytes_of("one")}));
    AssetStore const plain(game, {});
    int calls = 0;
    AssetStore const store(plain, [&] { ++calls; });
    EXPECT_EQ(store.root(), plain.root());

    BfpArchive const first = store.archive("data/x.bfp");
    // One call belongs to the lookup and one to opening the archive. A cache hit makes only the
    // lookup's, so the next request brings the count to 3.
    EXPECT_EQ(calls, 2);
    // Another spelling of the same file is the same cache entry; the file is not read again.
    test::write_bytes(game / "Data/x.bfp", test::write_bfp({Bytes{1}, Bytes{2}}));
    BfpArchive const second = store.archive("DATA/X.BFP");
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(second.size(), 1u);
    // Equal addresses show that both archives share one block of bytes and that the hit made no
    // copy.
    EXPECT_EQ(second.member(0).bytes().data(), first.member(0).bytes().data());

    calls = 0;
    store.resolve("data");
    EXPECT_EQ(calls, 1);
    store.find("data");
    EXPECT_EQ(calls, 2);
    store.read("data/config.bfp");
    // Reading calls the hook twice, for the lookup and for the read itself, whereas resolve and
    // find call it once each.
    EXPECT_EQ(calls, 4);
    // The hook runs before the path is checked.
    EXPECT_THROW(store.resolve("/data"), std::runtime_error);
    EXPECT_EQ(calls, 5);

    // A cached path that is no longer a regular file.
    fs::remove(game / "Data/x.bfp");
    // The archive is still cached under this path, yet a directory in its place must be refused,
    // so a cache hit does not bypass the regular-file check.
    fs::create_directory(game / "Data/x.bfp");
    EXPECT_EQ(error_text<std::runtime_error>([&] { store.archive("data/x.bfp"); }),
              "Asset is not a regular file: data/x.bfp");
}

TEST_F(AssetStoreTest, CachingStoreKeepsOnlyParsedArchives)
{
    int calls = 0;
    AssetStore const store(AssetStore(game, {}), [&] { ++calls; });
    EXPECT_EQ(error_text<std::runtime_error>([&] { store.archive("data/config.bfp"); }),
              "data/config.bfp: Truncated BFP header");
    EXPECT_EQ(calls, 1); // only the lookup's
    test::write_bytes(game / "Data/CONFIG.BFP", test::write_bfp({Bytes{7}}));
    // The failed parse left nothing in the cache, so the same path succeeds once the file holds a
    // valid archive.
    EXPECT_EQ(store.archive("data/config.bfp").size(), 1u);
}

TEST_F(AssetStoreTest, ThrowingHookKeepsTheArchiveCached)
{
    test::write_bytes(game / "Data/x.bfp", test::write_bfp({Bytes{1}}));
    int calls = 0;
    bool fail = false;
    AssetStore const store(AssetStore(game, {}), [&] {
        ++calls;
        // The second call comes after the archive has been parsed and stored; throwing at the
        // first would stop the lookup before there was anything to keep.
        if (fail && calls == 2)
            throw std::runtime_error("aborted");
    });
    fail = true;
    EXPECT_EQ(error_text<std::runtime_error>([&] { store.archive("data/x.bfp"); }), "aborted");
    fail = false;
    test::write_bytes(game / "Data/x.bfp", test::write_bfp({Bytes{1}, Bytes{2}}));
    // The file now has two members, so a size of 1 can only come from the archive cached during
    // the aborted request. That hit adds just the lookup's call, making 3.
    EXPECT_EQ(store.archive("data/x.bfp").size(), 1u);
    EXPECT_EQ(calls, 3);
}

TEST_F(AssetStoreTest, ArchivesOutliveTheStore)
{
    test::write_bytes(game / "Data/x.bfp", test::write_bfp({test::bytes_of("alive")}));
    BfpArchive archive;
    {
        AssetStore const store(AssetStore(game, {}), {});
        archive = store.archive("data/x.bfp");
    }
    // Both stores are gone by now, so the archive itself has to keep its bytes alive. The view is
    // valid only as long as they are, so the archive must stay in scope while it is read.
    auto const bytes = archive.member(0).bytes();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "alive");
}

} // namespace
} // namespace varn
