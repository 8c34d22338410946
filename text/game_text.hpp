#pragma once

#include "data/asset_store.hpp"

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varn::frontend {

// The archive holding the game's text tables; member language + 2 is the table of that language.
inline constexpr std::string_view game_text_archive = "data/config.bfp";

// What one sequential reader of a text table needs: the last entry it scans, the entries it
// keeps and the sentence it fails with.
struct GameTextReader {
    std::uint32_t last;
    std::span<std::uint32_t const> kept;
    std::string_view failure;
};

namespace game_text_detail {
inline constexpr std::uint32_t menu_label_entries[] = {10, 41, 43, 45, 46, 50, 58, 68, 90, 92, 93, 96, 105};
inline constexpr std::uint32_t loading_entries[] = {77, 78, 79, 80, 81};
inline constexpr std::uint32_t result_entries[] = {3, 14, 15, 16, 17, 50, 51, 52, 53, 56};
inline constexpr std::uint32_t pause_entries[] = {24, 25, 26, 27, 28, 29, 30, 31,  32,
                                                  33, 34, 35, 36, 37, 38, 82, 123, 125};
} // namespace game_text_detail

// The readers of the game's text tables.
inline constexpr GameTextReader menu_label_text{105, game_text_detail::menu_label_entries,
                                                "Championship labels are missing from original GSTRINGS"};
inline constexpr GameTextReader loading_text{81, game_text_detail::loading_entries,
                                             "Loading statistics are missing from original GSTRINGS"};
inline constexpr GameTextReader result_text{56, game_text_detail::result_entries,
                                            "Qualifying title is missing from original GSTRINGS"};
inline constexpr GameTextReader pause_text{125, game_text_detail::pause_entries,
                                           "Pause labels are missing from original GSTRINGS"};

// The championship honors labels split the whole table and need this many entries.
inline constexpr std::size_t honors_text_entries = 114;
inline constexpr std::string_view honors_text_failure =
    "Championship honors: original GSTRINGS labels missing";

// The entries a reader keeps, by entry number; bytes are copied unchanged. Entries are the
// maximal runs without CR or LF. Throws std::runtime_error with the reader's failure when the
// table begins with a line end, or when entry `last` is missing or not followed by a line end.
std::map<std::uint32_t, std::string> scan_game_text(std::span<std::uint8_t const> table,
                                                    GameTextReader const& reader);

// Every entry of the table, a final entry without a line end included; leading line ends are skipped.
std::vector<std::string> split_game_text(std::span<std::uint8_t const> table);

// scan_game_text on the table of `language` (checked by the caller). Throws the errors of
// AssetStore::archive, std::out_of_range "BFP member index is outside the archive", and the
// reader's failure.
std::map<std::uint32_t, std::string> read_game_text(AssetStore const& store, std::uint32_t language,
                                                    GameTextReader const& reader);

// All entries of the table of `language` (checked by the caller), for the championship honors labels.
// Throws like read_game_text, and std::runtime_error honors_text_failure below honors_text_entries entries.
std::vector<std::string> read_honors_game_text(AssetStore const& store, std::uint32_t language);

} // namespace varn::frontend
