/*
 * Cuts a table of the game text archive into entries separated by runs of line-end bytes. One
 * route scans up to a given last entry and keeps only the numbers asked for; the other splits the
 * whole table and then requires a minimum count. Both choose the table by language and return
 * strings of their own.
 */
#include "text/game_text.hpp"

#include <algorithm>
#include <stdexcept>

namespace varn::frontend {
namespace {

bool line_end(std::uint8_t byte)
{
    return byte == 0x0D || byte == 0x0A;
}

std::string copy(std::span<std::uint8_t const> table, std::size_t from, std::size_t to)
{
    return std::string(reinterpret_cast<char const*>(table.data()) + from, to - from);
}

BfpMember table_member(BfpArchive const& archive, std::uint32_t language)
{
    // The language tables start at member 2, so languages 0 to 4 use members 2 to 6.
    return archive.member(static_cast<std::size_t>(language) + 2);
}

} // namespace

std::map<std::uint32_t, std::string> scan_game_text(std::span<std::uint8_t const> table,
                                                    GameTextReader const& reader)
{
    std::map<std::uint32_t, std::string> kept;
    std::size_t p = 0;
    for (std::uint32_t k = 0;; ++k) {
        if (p >= table.size()) {
            throw std::runtime_error(std::string(reader.failure));
        }
        std::size_t q = p;
        while (q < table.size() && !line_end(table[q])) {
            ++q;
        }
        // An empty first entry or one that runs to the end of the table is refused.
        if (q == p || q == table.size()) {
            throw std::runtime_error(std::string(reader.failure));
        }
        if (std::find(reader.kept.begin(), reader.kept.end(), k) != reader.kept.end()) {
            kept[k] = copy(table, p, q);
        }
        // Consecutive line ends count as one separator, so blank lines take no number: in A, CR LF
        // CR LF, B, LF the entry B has number 1.
        while (q < table.size() && line_end(table[q])) {
            ++q;
        }
        // The scan stops here, so whatever follows the last wanted entry is not checked.
        if (k == reader.last) {
            return kept;
        }
        p = q;
    }
}

std::vector<std::string> split_game_text(std::span<std::uint8_t const> table)
{
    std::vector<std::string> entries;
    std::size_t p = 0;
    while (p < table.size()) {
        if (line_end(table[p])) {
            ++p;
            continue;
        }
        std::size_t q = p;
        while (q < table.size() && !line_end(table[q])) {
            ++q;
        }
        // Unlike scan_game_text, this accepts leading line ends and a final entry without one.
        entries.push_back(copy(table, p, q));
        p = q;
    }
    return entries;
}

std::map<std::uint32_t, std::string> read_game_text(AssetStore const& store, std::uint32_t language,
                                                    GameTextReader const& reader)
{
    BfpArchive const archive = store.archive(game_text_archive);
    return scan_game_text(table_member(archive, language).bytes(), reader);
}

std::vector<std::string> read_honors_game_text(AssetStore const& store, std::uint32_t language)
{
    BfpArchive const archive = store.archive(game_text_archive);
    std::vector<std::string> entries = split_game_text(table_member(archive, language).bytes());
    // Checked here so that indices below honors_text_entries are valid in the result.
    if (entries.size() < honors_text_entries) {
        throw std::runtime_error(std::string(honors_text_failure));
    }
    return entries;
}

} // namespace varn::frontend
