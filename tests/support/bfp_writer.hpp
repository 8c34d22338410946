#pragma once

#include "tests/support/byte_writer.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace varn::test {

// One member of an archive to write.
struct BfpMemberSpec {
    std::string name; // cut or zero-padded to the 16-byte name field
    Bytes bytes;
};

// Every field of a BFP file, so that tests can break any of them before encoding.
struct BfpLayout {
    struct Entry {
        std::string name; // written into the 16-byte field (cut or zero-padded)
        std::uint32_t offset = 0;
        std::uint32_t size = 0;
    };
    std::uint32_t count = 0;
    std::uint32_t directory_size = 0;
    std::uint32_t max_member_size = 0;
    std::vector<Entry> entries;
    Bytes payload;
    Bytes trailing; // appended after the payload (a valid file has none)
};

// The consistent layout of an archive holding `members` in order.
BfpLayout bfp_layout(std::vector<BfpMemberSpec> const& members);

// The bytes of a layout, exactly as its fields say (no checks).
Bytes encode_bfp(BfpLayout const& layout);

// A valid archive of `members`.
Bytes write_bfp(std::vector<BfpMemberSpec> const& members);
// A valid archive of unnamed members.
Bytes write_bfp(std::vector<Bytes> const& members);

} // namespace varn::test
