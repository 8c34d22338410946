/*
 * Checks that read_member hands one archive member to a reader and, when the reader throws, puts
 * the archive path and member number in front of its message.
 */
#include "data/hpc_surface.hpp"
#include "data/member_error.hpp"
#include "data/terrain.hpp"
#include "tests/support/bfp_writer.hpp"
#include "tests/support/error_text.hpp"

#include <gtest/gtest.h>

namespace varn {
namespace {

TEST(MemberError, NamesTheArchiveAndMember)
{
    // Member 0 is empty and member 1 holds three bytes, so both readers below run out of data.
    BfpArchive const archive = BfpArchive::parse(test::write_bfp({test::Bytes{}, test::bytes_of("KR3")}));
    EXPECT_EQ(test::error_text<std::runtime_error>([&] {
                  read_member("data/donlfree.bfp", archive.member(1),
                              [](auto bytes) { return read_terrain(bytes); });
              }),
              "data/donlfree.bfp member 1: KR3D: truncated section");
    EXPECT_EQ(test::error_text<std::runtime_error>([&] {
                  read_member("data/donlkeep.bfp", archive.member(0),
                              [](auto bytes) { return HpcSurface(bytes); });
              }),
              "data/donlkeep.bfp member 0: HPC: truncated field");
    // A reader that succeeds has its result passed back.
    EXPECT_EQ(read_member("x", archive.member(1), [](auto bytes) { return bytes.size(); }), 3u);
}

} // namespace
} // namespace varn
