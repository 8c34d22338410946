// The championship commentary of the sample data ("speech/pc/<language>/<stage>/"): a short tone
// for every line the commentator can choose, in English, French and German (Italian and Spanish
// fall back to English), so a championship on the sample data speaks at every stage.
#include "audio/championship_commentary.hpp"
#include "tests/support/byte_writer.hpp"
#include "tests/support/sample_data.hpp"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

namespace {

struct Line {
    char const* folder;
    std::string name;
};

// Every name the commentary's stages are built from: per team, per driver or plain, with its variants.
std::vector<Line> speech_lines()
{
    using varn::audio::commentary_driver_code;
    using varn::audio::commentary_team_code;
    using varn::audio::speech_sample_name;
    std::vector<Line> lines;
    auto const plain = [&](char const* folder, char const* prefix, std::uint32_t variants) {
        for (std::uint32_t v = 1; v <= variants; ++v) {
            lines.push_back({folder, speech_sample_name(prefix, v)});
        }
    };
    auto const per_team = [&](char const* folder, char const* prefix, std::uint32_t variants) {
        for (std::uint32_t team = 0; team < 8; ++team) {
            for (std::uint32_t v = 1; v <= variants; ++v) {
                lines.push_back({folder, speech_sample_name(prefix, commentary_team_code(team * 2), v)});
            }
        }
    };
    auto const per_driver = [&](char const* folder, char const* prefix) {
        for (std::uint32_t actor = 0; actor < 16; ++actor) {
            lines.push_back({folder, speech_sample_name(prefix, commentary_driver_code(actor), 1)});
        }
    };
    plain("fpintro", "FPI", 7);
    per_team("rend", "ERF", 3);
    per_team("rend", "ERN", 5);
    per_driver("rend", "ERE");
    per_driver("rend", "ERC");
    plain("rend", "ERC", 3);
    plain("champ", "CTIN", 5);
    per_team("champ", "CTPB", 3);
    per_team("champ", "CTPR", 3);
    plain("champ", "CTPR", 1);
    per_team("champ", "CTPL", 3);
    plain("champ", "CTIC", 4);
    plain("champ", "CTIS", 4);
    per_driver("champ", "CTIS");
    plain("champ", "CTIB", 4);
    per_driver("champ", "CTIB");
    per_team("gameover", "GO", 4);
    per_team("gameover", "GOC", 1);
    per_team("send", "ES", 3);
    lines.push_back({"extras", "FINAL"});
    return lines;
}

} // namespace

VARN_SAMPLE_DATA(speech)
{
    using namespace varn;
    // A twentieth of a second of unsigned 8-bit mono at 22050 Hz.
    std::vector<std::uint8_t> tone(1102);
    for (std::size_t i = 0; i < tone.size(); ++i) {
        double const t = static_cast<double>(i) / 22050.0;
        tone[i] = static_cast<std::uint8_t>(128.0 + 40.0 * std::sin(2.0 * std::numbers::pi * 220.0 * t));
    }
    std::vector<Line> const lines = speech_lines();
    for (std::uint32_t language = 0; language <= 2; ++language) {
        for (Line const& line : lines) {
            test::write_bytes(root / audio::speech_sample_path(language, line.folder, line.name), tone);
        }
    }
}
