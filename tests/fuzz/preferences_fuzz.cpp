// Preferences files: what parses formats to a text that parses to the same preferences, and the
// atomic save writes exactly that text.
#include "app/saves/preferences_file.hpp"
#include "tests/fuzz/fuzz_support.hpp"

#include <sstream>

VARN_FUZZ_HARNESS(data, size)
{
    varn::fuzz::refused_or_read([&] {
        std::istringstream input{std::string(varn::fuzz::as_text({data, size}))};
        varn::Preferences const preferences = varn::parse_preferences(input);
        std::string const text = varn::format_preferences(preferences);
        std::istringstream again{text};
        varn::fuzz::require(varn::parse_preferences(again) == preferences, "the formatted text parses back");
        std::filesystem::path const saved = varn::fuzz::scratch_directory() / "preferences.cfg";
        varn::save_preferences(saved, preferences);
        varn::fuzz::require(varn::fuzz::read_whole(saved) == text, "the save writes the formatted text");
        varn::fuzz::require(varn::load_preferences(saved) == preferences, "the saved file loads back");
    });
    return 0;
}
