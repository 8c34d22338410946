// "data/config.bfp" of the sample data: the driver tables and lap bounds a race starts from
// (members 0 and 1), and the game's text tables (members 2..6): placeholder texts for every entry
// the readers take, the rank in the race finish caption (entry 17), the four-argument slot
// description in entry 68, the championship honors captions and the pause menu's two volume formats.
#include "tests/support/driver_tables_writer.hpp"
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
        entries[17] += " %d"; // the race finish caption from fourth place on holds the rank
        entries[68] = "%s %s %s %s";
        // The championship honors captions.
        entries[69] = "GOLD MEDAL IN QUARTER %d";
        entries[70] = "BRONZE MEDAL IN QUARTER %d";
        entries[71] = "SILVER MEDAL IN QUARTER %d";
        entries[72] = "BRONZE MEDAL IN QUARTER %d";
        entries[73] = "NEW";
        entries[74] = "UNLOCKED";
        entries[75] = "OPEN";
        entries[109] = "QUARTER %d COMPLETE";
        entries[110] = "RACES WON: %d";
        entries[111] = "PODIUMS: %d";
        entries[112] = "POINTS: %d";
        entries[113] = "NO MEDAL THIS TIME";
        // The pause menu's sound page shows both volumes through these.
        entries[31] = "EFFECTS VOLUME %d";
        entries[33] = "MUSIC VOLUME %d";
        tables[language] = write_gstrings(entries);
    }
    write_bytes(root / "data" / "config.bfp", write_config_bfp(tables, sample_driver_tables(), sample_lap_bounds()));
}
