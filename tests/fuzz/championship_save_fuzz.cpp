// Championship saves: what loads saves to bytes that load to the same state and save to the
// same bytes again.
#include "race/championship_save.hpp"
#include "tests/fuzz/state_file_fuzz.hpp"

VARN_FUZZ_HARNESS(data, size)
{
    std::filesystem::path const input =
        varn::fuzz::native_input_file({data, size}, varn::championship_save_layout, "slot-1.dat");
    varn::fuzz::refused_or_read([&] {
        std::optional<varn::race::ChampionshipState> const state = varn::race::read_championship_save(input);
        varn::fuzz::require(state.has_value(), "an existing file loads");
        std::filesystem::path const saved = varn::fuzz::scratch_directory() / "saved.dat";
        varn::race::write_championship_save(saved, *state);
        std::string const bytes = varn::fuzz::read_whole(saved);
        varn::fuzz::require(varn::race::read_championship_save(saved) == state,
                            "the saved state loads again");
        varn::race::write_championship_save(saved, *state);
        varn::fuzz::require(varn::fuzz::read_whole(saved) == bytes, "a state saves to one image");
    });
    return 0;
}
