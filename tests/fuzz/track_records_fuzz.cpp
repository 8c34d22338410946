// Time Trial records: what loads saves to bytes that load to the same records and save to the
// same bytes again.
#include "app/saves/track_records.hpp"
#include "frontend/model/default_records.hpp"
#include "tests/fuzz/state_file_fuzz.hpp"

VARN_FUZZ_HARNESS(data, size)
{
    static varn::TrackRecords const defaults = varn::frontend::default_time_trial_records();
    std::filesystem::path const input =
        varn::fuzz::native_input_file({data, size}, varn::track_records_layout, "records.dat");
    varn::fuzz::refused_or_read([&] {
        varn::TrackRecords const records = varn::load_track_records(input, defaults);
        std::filesystem::path const saved = varn::fuzz::scratch_directory() / "saved.dat";
        varn::save_track_records(saved, records);
        std::string const bytes = varn::fuzz::read_whole(saved);
        varn::fuzz::require(varn::load_track_records(saved, defaults) == records,
                            "the saved records load again");
        varn::save_track_records(saved, records);
        varn::fuzz::require(varn::fuzz::read_whole(saved) == bytes, "records save to one image");
    });
    return 0;
}
