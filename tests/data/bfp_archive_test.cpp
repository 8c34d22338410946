/*
 * Parses small BFP files built in memory and checks what BfpArchive, BfpMember and BfpCursor give
 * back. The first tests pin down ownership and empty cases: members are views into the file's
 * bytes, yet stay readable after the archive is gone. The last test starts from a consistent
 * layout, spoils it in one way per case and compares the exact error text, so a refusal for the
 * wrong reason fails too.
 */
#include "data/bfp_archive.hpp"
#include "tests/support/bfp_writer.hpp"
#include "tests/support/error_text.hpp"

#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace varn {
namespace {

using test::BfpLayout;
using test::Bytes;

std::string parse_error(Bytes bytes)
{
    // The parsed archive is dropped. error_text gives the exception's message, or "(no exception)"
    // when parsing succeeds, so a valid file can sit in the same table as the refusals.
    return test::error_text<std::runtime_error>([&] { BfpArchive::parse(std::move(bytes)); });
}

std::string as_string(std::span<std::uint8_t const> bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

TEST(BfpArchive, ParsesMembersAsViewsIntoTheFile)
{
    Bytes const file = test::write_bfp(
        {{"FIRST", test::bytes_of("hello")}, {"", {}}, {"0123456789abcdefXX", test::bytes_of("abc")}});
    BfpArchive const archive = BfpArchive::parse(file);
    ASSERT_EQ(archive.size(), 3u);
    EXPECT_EQ(archive.max_member_size(), 5u);
    EXPECT_EQ(as_string(archive.member(0).bytes()), "hello");
    EXPECT_TRUE(archive.member(1).bytes().empty());
    // The empty member takes up no payload, so it and the third member both start at offset 5,
    // right after "hello".
    EXPECT_EQ(archive.member(1).entry().offset, 5u);
    EXPECT_EQ(as_string(archive.member(2).bytes()), "abc");
    EXPECT_EQ(archive.member(2).entry().index, 2u);
    EXPECT_EQ(archive.member(2).index(), 2u);
    // The name field is kept raw: cut to 16 bytes, no terminator required.
    auto const& name = archive.entries()[2].name;
    EXPECT_EQ(std::string(name.begin(), name.end()), "0123456789abcdef");
    EXPECT_EQ(archive.entries()[0].name[5], 0);
}

TEST(BfpArchive, MemberOutlivesItsArchive)
{
    BfpMember member;
    std::uint8_t const* data = nullptr;
    {
        // The archive ends with this block, so the member has to keep the storage alive by itself.
        BfpArchive archive = BfpArchive::parse(test::write_bfp({test::bytes_of("keep me")}));
        member = archive.member(0);
        data = member.bytes().data();
    }
    EXPECT_EQ(as_string(member.bytes()), "keep me");
    EXPECT_EQ(member.bytes().data(), data); // no copy was made
}

TEST(BfpArchive, EmptyArchiveAndEmptyHandle)
{
    // Twelve zero bytes are the smallest valid file: a bare header with no members, no directory
    // and a maximum size of 0.
    BfpArchive const archive = BfpArchive::parse(Bytes(12, 0));
    EXPECT_EQ(archive.size(), 0u);
    EXPECT_THAT([&] { archive.member(0); },
                testing::ThrowsMessage<std::out_of_range>("BFP member index is outside the archive"));
    BfpCursor cursor(archive);
    EXPECT_TRUE(cursor.at_end());
    EXPECT_FALSE(cursor.next());
    EXPECT_FALSE(cursor.skip());

    BfpArchive const empty;
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_EQ(empty.max_member_size(), 0u);
    EXPECT_TRUE(empty.entries().empty());
    EXPECT_THROW(empty.member(0), std::out_of_range);
    EXPECT_TRUE(BfpCursor(empty).at_end());
    // A default-made member refers to no archive, so reading it throws, unlike a real member of
    // size 0, which gives an empty span.
    BfpMember const detached;
    EXPECT_THAT([&] { detached.bytes(); },
                testing::ThrowsMessage<std::logic_error>("BFP member has no backing storage"));
    EXPECT_THAT([&] { detached.entry(); },
                testing::ThrowsMessage<std::logic_error>("BFP member has no backing storage"));
}

TEST(BfpArchive, CursorWalksMembersInOrder)
{
    // The cursor is made from a temporary archive, so it must itself hold on to what the later
    // calls read.
    BfpCursor cursor(BfpArchive::parse(test::write_bfp({Bytes{1}, Bytes{2}, Bytes{3}})));
    EXPECT_EQ(cursor.remaining(), 3u);
    std::optional<BfpMember> const first = cursor.next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->bytes()[0], 1);
    // skip passes the member at index 1 without returning it, so the following next gives index 2.
    EXPECT_TRUE(cursor.skip());
    std::optional<BfpMember> const third = cursor.next();
    ASSERT_TRUE(third);
    EXPECT_EQ(third->index(), 2u);
    EXPECT_TRUE(cursor.at_end());
    EXPECT_FALSE(cursor.skip());
    EXPECT_FALSE(cursor.next());
}

TEST(BfpArchive, RefusesBrokenFiles)
{
    // Two members of sizes 5 and 3: 12 + 48 + 8 bytes when valid.
    auto two = [](std::function<void(BfpLayout&)> const& change) {
        // bfp_layout fills in sizes and offsets that agree. The change runs before encoding, and
        // encode_bfp writes the spoiled fields as they stand.
        BfpLayout layout = test::bfp_layout({{"a", Bytes(5, 1)}, {"b", Bytes(3, 2)}});
        change(layout);
        return test::encode_bfp(layout);
    };
    struct Case {
        char const* what;
        Bytes file;
        std::string message;
    };
    // Members must lie back to back: the first ends at 5, so a second offset of 4 overlaps it and
    // 6 leaves a gap. With a size of 0xFFFFFFFF, offset 5 plus size wraps to 4 in 32 bits, which
    // would seem to fit the 8-byte payload.
    std::vector<Case> const cases = {
        {"valid", two([](BfpLayout&) {}), "(no exception)"},
        {"11 bytes", Bytes(11, 0), "Truncated BFP header"},
        {"extra byte after empty header", Bytes(13, 0), "Unaccounted bytes after BFP payload"},
        {"max size without members",
         [] {
             BfpLayout layout;
             layout.max_member_size = 1;
             return test::encode_bfp(layout);
         }(),
         "BFP maximum member size disagrees with directory"},
        {"directory 47", two([](BfpLayout& l) { l.directory_size = 47; }), "Invalid BFP directory size"},
        {"directory 49", two([](BfpLayout& l) { l.directory_size = 49; }), "Invalid BFP directory size"},
        {"directory past the file",
         [] {
             // Dropping one entry leaves 12 + 24 + 23 = 59 bytes, one short of the 60 that header
             // and directory need.
             BfpLayout layout = test::bfp_layout({{"a", {}}, {"b", {}}});
             layout.entries.pop_back();
             layout.trailing = Bytes(23, 0);
             return test::encode_bfp(layout); // 59 bytes claiming a 48-byte directory
         }(),
         "Invalid BFP directory size"},
        {"huge count", two([](BfpLayout& l) {
             // At 24 bytes an entry, 0x80000000 entries need 12 * 2^32 bytes, which is 0 when cut
             // to 32 bits. A directory size of 0 would match that wrapped product, so the check
             // must not wrap.
             l.count = 0x80000000u;
             l.directory_size = 0;
         }),
         "Invalid BFP directory size"},
        {"second offset 4", two([](BfpLayout& l) { l.entries[1].offset = 4; }),
         "Invalid BFP member bounds/order at index 1"},
        {"second offset 6", two([](BfpLayout& l) { l.entries[1].offset = 6; }),
         "Invalid BFP member bounds/order at index 1"},
        {"first offset 1", two([](BfpLayout& l) { l.entries[0].offset = 1; }),
         "Invalid BFP member bounds/order at index 0"},
        {"second size 4", two([](BfpLayout& l) { l.entries[1].size = 4; }),
         "Invalid BFP member bounds/order at index 1"},
        {"size wraps 32 bits", two([](BfpLayout& l) { l.entries[1].size = 0xFFFFFFFFu; }),
         "Invalid BFP member bounds/order at index 1"},
        {"one byte more", two([](BfpLayout& l) { l.trailing = {0}; }), "Unaccounted bytes after BFP payload"},
        {"header max 6", two([](BfpLayout& l) { l.max_member_size = 6; }),
         "BFP maximum member size disagrees with directory"},
        {"header max 3", two([](BfpLayout& l) { l.max_member_size = 3; }),
         "BFP maximum member size disagrees with directory"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(parse_error(c.file), c.message) << c.what;
}

} // namespace
} // namespace varn
