// The game's text tables, through every sequential reader and the whole split.
#include "tests/fuzz/fuzz_support.hpp"
#include "text/game_text.hpp"

// Scans one table with four readers and then splits it whole, checking that kept entries respect
// the reader's last number, hold no line end and do not outgrow the input.
VARN_FUZZ_HARNESS(data, size)
{
    std::span<std::uint8_t const> const table{data, size};
    for (varn::frontend::GameTextReader const* reader :
         {&varn::frontend::menu_label_text, &varn::frontend::loading_text, &varn::frontend::result_text,
          &varn::frontend::pause_text}) {
        // The guard sits inside the loop so that a refusal by one reader still lets the next one
        // run.
        varn::fuzz::refused_or_read([&] {
            auto const entries = varn::frontend::scan_game_text(table, *reader);
            for (auto const& [number, text] : entries) {
                varn::fuzz::require(number <= reader->last, "kept entries are within the scan");
                varn::fuzz::require(text.find_first_of("\r\n") == std::string::npos,
                                    "entries hold no line end");
            }
        });
    }
    std::uint64_t bytes = 0;
    // No guard here: an exception from the split leaves the harness and ends the run.
    for (std::string const& entry : varn::frontend::split_game_text(table)) {
        bytes += entry.size();
    }
    varn::fuzz::require(bytes <= size, "entries come from the table");
    return 0;
}
