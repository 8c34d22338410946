// The game's text tables of the sample data ("data/config.bfp", members 2..6): placeholder
// texts for every entry the readers take, and the four-argument slot description in entry 68.
#include "tests/support/gstrings_writer.hpp"
#include "tests/support/sample_data.hpp"

#include <array>
#include <cstdint>

VARN_SAMPLE_DATA(game_text)
{
    using namespace varn::test;
    std::array<Bytes, 5> tables;
    for (std::uint32_t language = 0; language < tables.size(); ++language) {
        std::vector<std::string> entries = numbered_gstrings(130, language);
        entries[68] = "%s %s %s %s";
        tables[language] = write_gstrings(entries);
    }
    write_bytes(root / "data" / "config.bfp", write_config_bfp(tables));
}
