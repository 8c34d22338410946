// Extras files: what parses formats to a text that parses to the same state, and the atomic
// save writes exactly that text.
#include "app/saves/extras_file.hpp"
#include "tests/fuzz/fuzz_support.hpp"

#include <sstream>

VARN_FUZZ_HARNESS(data, size)
{
    varn::fuzz::refused_or_read([&] {
        std::istringstream input{std::string(varn::fuzz::as_text({data, size}))};
        varn::ExtrasState const state = varn::parse_extras(input);
        std::string const text = varn::format_extras(state);
        std::istringstream again{text};
        varn::fuzz::require(varn::parse_extras(again) == state, "the formatted text parses back");
        std::filesystem::path const saved = varn::fuzz::scratch_directory() / "extras.cfg";
        varn::save_extras(saved, state);
        varn::fuzz::require(varn::fuzz::read_whole(saved) == text, "the save writes the formatted text");
        varn::fuzz::require(varn::load_extras(saved) == state, "the saved file loads back");
    });
    return 0;
}
