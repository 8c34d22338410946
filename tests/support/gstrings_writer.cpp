/*
 * Builds text tables as bytes and packs five of them behind two other members into one archive.
 * Entries from numbered_gstrings go through write_gstrings, and the resulting tables go to
 * write_config_bfp.
 */
#include "tests/support/gstrings_writer.hpp"

#include "tests/support/bfp_writer.hpp"

namespace varn::test {

Bytes write_gstrings(std::vector<std::string> const& entries, std::string_view line_end, bool final_line_end)
{
    ByteWriter out;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        out.text(entries[i]);
        // Without the final line end the bytes stop right after the last entry's text; an empty
        // list gives no bytes either way.
        if (i + 1 < entries.size() || final_line_end) {
            out.text(line_end);
        }
    }
    return out.bytes;
}

std::vector<std::string> numbered_gstrings(std::size_t count, std::uint32_t language)
{
    std::vector<std::string> entries;
    for (std::size_t i = 0; i < count; ++i) {
        entries.push_back("L" + std::to_string(language) + " TEXT " + std::to_string(i));
    }
    return entries;
}

Bytes write_config_bfp(std::array<Bytes, 5> const& tables, Bytes const& driver_tables,
                       Bytes const& lap_bounds)
{
    std::vector<BfpMemberSpec> members{{"AIBIN", driver_tables}, {"CONFIG", lap_bounds}};
    for (std::size_t language = 0; language < tables.size(); ++language) {
        members.push_back({"GSTRINGS" + std::to_string(language), tables[language]});
    }
    return write_bfp(members);
}

} // namespace varn::test
