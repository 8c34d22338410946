/*
 * Converts the Extras state to key=value text and back, and moves that text to and from disk.
 * Saving formats the complete state first and then hands the finished text to write_state_file.
 * Loading opens the path and passes the stream to parse_extras, which splits each line, routes the
 * key to a named flag, the threshold or a player code, and checks the result once the input has
 * ended. The writer and the reader share stored_as_code_key, so a code left out of the saved text
 * is also refused on loading.
 */
#include "app/saves/extras_file.hpp"

#include "app/saves/state_text.hpp"
#include "data/shared_read_stream.hpp"
#include "data/state_file.hpp"
#include "data/utf8_path.hpp"
#include "frontend/model/player_codes.hpp"

#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace varn {
namespace {

// The codes kept under a "code_" key: the others are stored in named fields or never take effect.
bool stored_as_code_key(std::uint32_t id) noexcept
{
    // Both callers test the id here before they use it as an index into code_flags.
    return player_code_allowed(id, race::RaceMode::single_race) && id != 14 && id != 15 && id != 18 &&
           id != 20;
}

bool parse_flag(std::string_view value)
{
    if (value == "on") {
        return true;
    }
    if (value == "off") {
        return false;
    }
    throw std::runtime_error("Extras flag requires on or off");
}

// Takes digits only and leaves the 1..9 rule to check_threshold, so "12" parses here and is
// refused later.
std::uint32_t parse_threshold(std::string_view value)
{
    if (value.empty()) {
        throw std::runtime_error("Invalid earned track threshold");
    }
    std::uint64_t number = 0;
    for (char const c : value) {
        if (c < '0' || c > '9') {
            throw std::runtime_error("Invalid earned track threshold");
        }
        number = number * 10 + static_cast<std::uint64_t>(c - '0');
        // Testing after each digit keeps the 64-bit number from wrapping on long input:
        // "4294967296" reaches 429496729, then 4294967296, and throws.
        if (number > 0xffffffffu) {
            throw std::runtime_error("Invalid earned track threshold");
        }
    }
    return static_cast<std::uint32_t>(number);
}

void check_threshold(std::uint32_t threshold)
{
    if (threshold < 1 || threshold > 9) {
        throw std::runtime_error("Earned track threshold must be between 1 and 9");
    }
}

// The result points into the given state; null tells parse_extras to try the threshold and the
// code keys. A flag added to format_extras needs an entry here too, or the reader refuses the
// saved file as having an unknown key.
bool* named_flag(ExtrasState& state, std::string_view key) noexcept
{
    if (key == "all_tracks")
        return &state.all_tracks;
    if (key == "bonus_cars")
        return &state.bonus_cars;
    if (key == "bonus_track")
        return &state.bonus_track;
    if (key == "earned_special_championship")
        return &state.earned_special_championship;
    if (key == "earned_car_8")
        return &state.earned_car_8;
    if (key == "earned_car_9")
        return &state.earned_car_9;
    if (key == "lock_code")
        return &state.lock_code;
    if (key == "garage_code")
        return &state.garage_code;
    return nullptr;
}

char const* on_off(bool value) noexcept
{
    return value ? "on" : "off";
}

} // namespace

std::string format_extras(ExtrasState const& state)
{
    // Checked before the text is built, so a bad threshold makes save_extras throw before the
    // writer is called.
    check_threshold(state.earned_track_threshold);
    std::ostringstream text;
    text << "version=1\n";
    text << "all_tracks=" << on_off(state.all_tracks) << '\n';
    text << "bonus_cars=" << on_off(state.bonus_cars) << '\n';
    text << "bonus_track=" << on_off(state.bonus_track) << '\n';
    text << "earned_special_championship=" << on_off(state.earned_special_championship) << '\n';
    text << "earned_car_8=" << on_off(state.earned_car_8) << '\n';
    text << "earned_car_9=" << on_off(state.earned_car_9) << '\n';
    text << "earned_track_threshold=" << state.earned_track_threshold << '\n';
    text << "lock_code=" << on_off(state.lock_code) << '\n';
    text << "garage_code=" << on_off(state.garage_code) << '\n';
    for (auto const& code : player_codes()) {
        auto const id = static_cast<std::uint32_t>(code.id);
        if (stored_as_code_key(id)) {
            text << "code_" << code.text << '=' << on_off(state.code_flags[id]) << '\n';
        }
    }
    return text.str();
}

void save_extras(std::filesystem::path const& path, ExtrasState const& state)
{
    write_state_file(path, format_extras(state));
}

ExtrasState parse_extras(std::istream& input)
{
    ExtrasState state;
    std::set<std::string, std::less<>> seen;
    bool version_seen = false;
    std::string line;
    while (std::getline(input, line)) {
        // text, key and value are views into line and last only until the next getline; the set
        // keeps its own copies of the keys.
        std::string_view const text = trim(line);
        if (text.empty() || text.front() == '#') {
            continue;
        }
        // The first "=" splits the line, so "lock_code=on=off" has the value "on=off", which
        // parse_flag refuses.
        auto const equals = text.find('=');
        if (equals == std::string_view::npos) {
            throw std::runtime_error("Extras entry needs key=value");
        }
        std::string_view const key = trim(text.substr(0, equals));
        std::string_view const value = trim(text.substr(equals + 1));
        // Keys are recorded before they are recognised, so a second "version" line is refused as
        // well.
        if (!seen.emplace(key).second) {
            throw std::runtime_error("Duplicate Extras key: " + std::string(key));
        }
        if (key == "version") {
            if (value != "1") {
                throw std::runtime_error("Unsupported Extras state version");
            }
            version_seen = true;
        } else if (bool* flag = named_flag(state, key)) {
            *flag = parse_flag(value);
        } else if (key == "earned_track_threshold") {
            state.earned_track_threshold = parse_threshold(value);
        } else if (key.starts_with("code_")) {
            auto const id = find_player_code(key.substr(5));
            // An unknown code has to be ruled out first, because the second test dereferences id.
            if (!id || !stored_as_code_key(*id)) {
                throw std::runtime_error("Unknown standalone Extras code flag: " + std::string(key));
            }
            state.code_flags[*id] = parse_flag(value);
        } else {
            throw std::runtime_error("Unknown Extras key: " + std::string(key));
        }
    }
    // The version may stand on any line, so it is judged after the loop. An existing but empty
    // file fails here, while an absent one gives the defaults in load_extras. The eof test catches
    // a loop that stopped before the end of the input.
    if (!version_seen || input.bad() || !input.eof()) {
        throw std::runtime_error("Cannot read Extras state with version=1");
    }
    check_threshold(state.earned_track_threshold);
    return state;
}

ExtrasState load_extras(std::filesystem::path const& path)
{
    SharedReadStream input(path);
    if (!input) {
        std::error_code ignored;
        // symlink_status does not follow links, so a link with a missing target counts as existing
        // and raises the error. A failed status query also differs from not_found and ends the
        // same way, so defaults never hide an unreadable file.
        if (std::filesystem::symlink_status(path, ignored).type() != std::filesystem::file_type::not_found) {
            throw std::runtime_error("Cannot read Extras: " + display_path(path));
        }
        return ExtrasState{};
    }
    try {
        return parse_extras(input);
    } catch (std::exception const& error) {
        throw std::runtime_error(display_path(path) + ": " + error.what());
    }
}

} // namespace varn
