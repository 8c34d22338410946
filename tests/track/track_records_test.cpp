/*
 * Feeds the readers of grid slots, pit segments and finish cameras with members built in memory,
 * then with broken variants of them. Good input uses distinct or extreme values, so a swapped
 * field, a wrong width or a lost sign shows up in the result. Broken input differs from a good
 * member in one respect where possible, and the exact error text tells which check refused it. The
 * readers must account for the full length of a member: missing and surplus bytes are both errors.
 */
#include "tests/support/error_text.hpp"
#include "tests/support/track_writers.hpp"
#include "track/track_records.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace varn::scene {
namespace {

using test::Bytes;
using test::error_text;

TEST(Sgrid, ReadsThirtyTwoSlots)
{
    std::vector<test::SgridSlotSpec> slots = test::sample_sgrid_slots(1024);
    // The last slot holds values at the signed 32-bit limits and a full 16-bit 0xffff, which a
    // wrong width or sign would change.
    slots[31] = {-1, -2, 0x7fffffff, INT32_MIN, 0xffff, 0x1234};
    auto const records = parse_sgrid(test::write_sgrid(slots));
    for (std::size_t r = 0; r < 32; ++r) {
        EXPECT_EQ(records[r].x1, slots[r].x1) << r;
        EXPECT_EQ(records[r].z1, slots[r].z1) << r;
        EXPECT_EQ(records[r].x2, slots[r].x2) << r;
        EXPECT_EQ(records[r].z2, slots[r].z2) << r;
        EXPECT_EQ(records[r].heading, slots[r].heading) << r;
        EXPECT_EQ(records[r].reserved, slots[r].reserved) << r;
    }
    Bytes const valid = test::write_sgrid(slots);
    // 32 slots of 20 bytes make 640. The sizes tried are empty, one slot short or over (620, 660)
    // and one byte short or over (639, 641).
    for (std::size_t size : {0u, 620u, 639u, 641u, 660u}) {
        Bytes bytes = valid;
        // Growing pads with zeros, so the longer inputs still begin with the valid records and
        // fail by length alone.
        bytes.resize(size);
        EXPECT_EQ(error_text([&] { parse_sgrid(bytes); }),
                  "Scene: SGRID requires thirty-two original 20-byte records")
            << size;
    }
}

// Gives the four points twelve consecutive numbers from base + 1, while the driver words stay 13
// to 16. Base 0 thus yields 1 to 16 in storage order, and base -1000 starts point a at -999 and
// point d at -990.
test::RoutePointSpec numbered_record(std::int32_t base)
{
    test::RoutePointSpec record;
    record.a = {base + 1, base + 2, base + 3};
    record.b = {base + 4, base + 5, base + 6};
    record.c = {base + 7, base + 8, base + 9};
    record.d = {base + 10, base + 11, base + 12};
    record.driver = {13u, 14u, 15u, 16u};
    return record;
}

TEST(Pits, ReadsSegmentsInByteOrder)
{
    test::PitsSpec spec;
    spec.segments = {numbered_record(0), numbered_record(-1000)};
    spec.reserved_word = -7;
    Bytes const bytes = test::write_pits(spec);
    // A 4-byte header and two 64-byte records: 4 + 2 * 64 = 132.
    ASSERT_EQ(bytes.size(), 132u);
    PitRoute const route = parse_pits(bytes);
    EXPECT_EQ(route.reserved_word, -7);
    ASSERT_EQ(route.segments.size(), 2u);
    EXPECT_EQ(route.segments[0].values,
              (std::array<std::int32_t, 16>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
    EXPECT_EQ(route.segments[1].point_a(), (std::array<std::int32_t, 3>{-999, -998, -997}));
    EXPECT_EQ(route.segments[1].point_b(), (std::array<std::int32_t, 3>{-996, -995, -994}));
    EXPECT_EQ(route.segments[1].point_d(), (std::array<std::int32_t, 3>{-990, -989, -988}));
}

TEST(Pits, RefusesBrokenMembers)
{
    std::string const count_message =
        "PITS: expected a positive signed 16-bit count and complete 64-byte records";
    // Sets the count independently of the records written, so the header can contradict the data;
    // extra adds zero bytes at the end.
    auto pits = [](std::int16_t count, std::size_t records, std::size_t extra = 0) {
        test::PitsSpec spec;
        spec.count = count;
        spec.segments.assign(records, numbered_record(0));
        spec.trailing.assign(extra, 0);
        return test::write_pits(spec);
    };
    struct Case {
        Bytes bytes;
        std::string message;
    };
    // Inputs shorter than the 4-byte header fail as truncated. Later rows have a whole header but
    // a count that is not positive or does not match the size: count 2 needs 132 bytes, and the
    // rows supply 196, 68 and 133.
    for (auto const& [bytes, message] : std::vector<Case>{
             {{}, "PITS: truncated original field"},
             {{1, 0, 0}, "PITS: truncated original field"},
             {pits(2, 3), count_message}, // 196 bytes
             {pits(2, 1), count_message},
             {pits(2, 2, 1), count_message},
             {pits(0, 0), count_message},
             {pits(-1, 0), count_message},
             {pits(0, 1), count_message},
         }) {
        EXPECT_EQ(error_text([&] { parse_pits(bytes); }), message) << bytes.size();
    }
}

TEST(FinishCameras, ReadsNodeMatricesInOrder)
{
    // A header without nodes is valid and means no cameras.
    EXPECT_TRUE(parse_finish_cameras(test::write_finish_cameras({})).empty());
    EXPECT_EQ(test::write_finish_cameras({}).size(), 32u);

    std::vector<std::array<std::int32_t, 16>> matrices;
    // Fifty nodes is the most the reader accepts; the next test shows 51 refused.
    for (std::int32_t n = 0; n < 50; ++n) {
        matrices.push_back(test::kr3d_matrix(n * 0x10000, -n, 3 * n));
    }
    matrices[7][1] = -12345;
    EXPECT_EQ(parse_finish_cameras(test::write_finish_cameras(matrices)), matrices);
}

TEST(FinishCameras, RefusesAnythingButATransformOnlyContainer)
{
    std::string const resource = "Scene: expected transform-only KR3D camera resource";
    std::string const node = "Scene: invalid transform-only camera node";
    // Starts from a valid container of two cameras, applies one change and writes it out, so the
    // change is the sole cause of the error.
    auto camera = [](auto change) {
        test::Kr3dSpec spec = test::finish_camera_spec({test::kr3d_matrix(), test::kr3d_matrix(1, 2, 3)});
        change(spec);
        return test::write_kr3d(spec);
    };
    Bytes const valid = camera([](test::Kr3dSpec&) {});
    Bytes short_header = valid;
    short_header.resize(31);
    Bytes cut_node = valid;
    // The header takes 32 bytes and a node 80, so this leaves the second node one byte short.
    cut_node.resize(32 + 80 + 79);
    Bytes cut_size = valid;
    // Here just three bytes of the second node remain, too few for its leading size field, so the
    // error is a truncated field and not an invalid node.
    cut_size.resize(32 + 80 + 3);
    struct Case {
        char const* name;
        Bytes bytes;
        std::string message;
    };
    std::vector<Case> const cases{
        {"short header", short_header, resource},
        {"magic", camera([](test::Kr3dSpec& s) { s.magic = "KR3E"; }), resource},
        {"version", camera([](test::Kr3dSpec& s) { s.version = 101; }), resource},
        {"header size", camera([](test::Kr3dSpec& s) { s.header_size = 36; }), resource},
        {"node offset", camera([](test::Kr3dSpec& s) { s.node_offset = 36; }), resource},
        {"mesh", camera([](test::Kr3dSpec& s) { s.meshes.push_back(test::kr3d_triangle()); }), resource},
        {"texture count", camera([](test::Kr3dSpec& s) { s.texture_count = 1; }), resource},
        {"51 nodes", camera([](test::Kr3dSpec& s) { s.nodes.resize(51); }),
         "Scene: camera resource exceeds the original fifty-node capacity"},
        {"mesh reference", camera([](test::Kr3dSpec& s) { s.nodes[1].variants = {0}; }), node},
        {"reference count only", camera([](test::Kr3dSpec& s) { s.nodes[1].variant_count = 1; }), node},
        {"node size", camera([](test::Kr3dSpec& s) { s.nodes[0].record_size = 84; }), node},
        {"node cut short", cut_node, node},
        {"node size cut", cut_size, "Scene: truncated original field"},
        {"missing node", camera([](test::Kr3dSpec& s) { s.node_count = 3; }),
         "Scene: truncated original field"},
        {"extra byte", camera([](test::Kr3dSpec& s) { s.trailing = {0}; }),
         "Scene: unaccounted camera resource bytes"},
        {"fewer nodes counted", camera([](test::Kr3dSpec& s) { s.node_count = 1; }),
         "Scene: unaccounted camera resource bytes"},
    };
    // Counting three nodes where two exist runs off the end, while counting one leaves the second
    // node's 80 bytes unaccounted for. Both are refused, with different messages.
    for (auto const& c : cases) {
        EXPECT_EQ(error_text([&] { parse_finish_cameras(c.bytes); }), c.message) << c.name;
    }
}

} // namespace
} // namespace varn::scene
