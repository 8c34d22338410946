// Championship records: what loads saves to bytes that load to the same rows and save to the
// same bytes again.
#include "race/championship_records.hpp"
#include "tests/fuzz/state_file_fuzz.hpp"

// Loads the input as records, saves and reloads them, then saves the same rows again and compares
// the two images; a refusal at any point ends the input quietly.
VARN_FUZZ_HARNESS(data, size)
{
    // Both reads get these same defaults, so a difference between the rows comes from the file.
    static varn::race::ChampionshipRecords const defaults = varn::race::default_championship_records();
    std::filesystem::path const input =
        varn::fuzz::native_input_file({data, size}, varn::championship_records_layout, "records.dat");
    varn::fuzz::refused_or_read([&] {
        varn::race::ChampionshipRecords const rows = varn::race::read_championship_records(input, defaults);
        std::filesystem::path const saved = varn::fuzz::scratch_directory() / "saved.dat";
        varn::race::write_championship_records(saved, rows);
        std::string const bytes = varn::fuzz::read_whole(saved);
        varn::fuzz::require(varn::race::read_championship_records(saved, defaults) == rows,
                            "the saved rows load again");
        // This overwrites saved.dat, so the first image had to be read into bytes before it.
        varn::race::write_championship_records(saved, rows);
        varn::fuzz::require(varn::fuzz::read_whole(saved) == bytes, "rows save to one image");
    });
    return 0;
}
