/*
 * Builds an archive in two steps: a layout is derived from the members, then written out field by
 * field. A test can change the layout between the steps, while write_bfp runs both at once.
 */
#include "tests/support/bfp_writer.hpp"

#include <algorithm>

namespace varn::test {

BfpLayout bfp_layout(std::vector<BfpMemberSpec> const& members)
{
    BfpLayout layout;
    layout.count = static_cast<std::uint32_t>(members.size());
    // A directory entry takes 24 bytes: a 16-byte name, then offset and size. Two members give 48.
    layout.directory_size = 24 * layout.count;
    for (BfpMemberSpec const& member : members) {
        auto const size = static_cast<std::uint32_t>(member.bytes.size());
        // The offset is the payload length before this member is appended, so members of 5 and 3
        // bytes start at 0 and 5.
        layout.entries.push_back({member.name, static_cast<std::uint32_t>(layout.payload.size()), size});
        layout.max_member_size = std::max(layout.max_member_size, size);
        layout.payload.insert(layout.payload.end(), member.bytes.begin(), member.bytes.end());
    }
    return layout;
}

Bytes encode_bfp(BfpLayout const& layout)
{
    ByteWriter out;
    out.u32(layout.count).u32(layout.directory_size).u32(layout.max_member_size);
    for (BfpLayout::Entry const& entry : layout.entries)
        out.fixed(entry.name, 16).u32(entry.offset).u32(entry.size);
    out.raw(layout.payload).raw(layout.trailing);
    return std::move(out.bytes);
}

Bytes write_bfp(std::vector<BfpMemberSpec> const& members)
{
    return encode_bfp(bfp_layout(members));
}

Bytes write_bfp(std::vector<Bytes> const& members)
{
    std::vector<BfpMemberSpec> specs;
    for (Bytes const& bytes : members)
        specs.push_back({"", bytes});
    return write_bfp(specs);
}

} // namespace varn::test
