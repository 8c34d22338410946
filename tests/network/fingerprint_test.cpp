/*
 * Checks that the game data fingerprint follows the archives' bytes and not the directory they lie
 * in, using small made-up archives in temporary roots. Each test fills its root through
 * write_archives, and fingerprint_of builds a new store on every call, so no store outlives an
 * edit made between two calls.
 */
#include "data/asset_store.hpp"
#include "network/fingerprint.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/fingerprint_data.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace varn::network {
namespace {

void write_archives(test::TempDir const& root, std::string const& skip = "")
{
    std::size_t i = 0;
    for (std::string const& name : test::fingerprint_archive_names()) {
        if (name != skip) {
            // Size and letter follow the position in the list: index 0 is empty, index 2 is 14
            // bytes of 'c'.
            test::write_file(root / name, std::string(i * 7, static_cast<char>('a' + i)));
        }
        // Counts the skipped name too, so the other archives keep the same bytes.
        ++i;
    }
}

std::uint32_t fingerprint_of(test::TempDir const& root)
{
    return game_data_fingerprint(AssetStore(root.path(), {}));
}

TEST(Fingerprint, SameBytesSameValueWhereverTheRootLies)
{
    test::TempDir a;
    test::TempDir b;
    write_archives(a);
    write_archives(b);
    EXPECT_EQ(fingerprint_of(a), fingerprint_of(b));
    // An empty archive (the first one written is 0 bytes) contributes name, size 0 and CRC 0.
    EXPECT_EQ(test::read_file(a / "data/config.bfp").size(), 0u);
}

TEST(Fingerprint, EveryArchiveByteCounts)
{
    test::TempDir root;
    write_archives(root);
    std::uint32_t const base = fingerprint_of(root);
    for (std::string const& name : {std::string("data/allcars.bfp"), std::string("data/landfree.bfp"),
                                    std::string("data/thrukeep.bfp")}) {
        std::string bytes = test::read_file(root / name);
        std::string changed = bytes;
        changed.push_back('x');
        test::write_file(root / name, changed);
        EXPECT_NE(fingerprint_of(root), base) << name;
        // The flip keeps the size, so only the content differs; an empty archive has no byte to
        // flip.
        if (!bytes.empty()) {
            changed = bytes;
            changed[0] ^= 1;
            test::write_file(root / name, changed);
            EXPECT_NE(fingerprint_of(root), base) << name;
        }
        // Put back before the next name, so each comparison with base has one archive changed.
        test::write_file(root / name, bytes);
    }
    EXPECT_EQ(fingerprint_of(root), base);
}

TEST(Fingerprint, MissingArchiveThrowsTheStoreMessage)
{
    test::TempDir root;
    write_archives(root, "data/landfree.bfp");
    EXPECT_EQ(test::error_text<std::runtime_error>([&] { fingerprint_of(root); }),
              "Asset not found: data/landfree.bfp");
}

} // namespace
} // namespace varn::network
