/*
 * Reads CSV in two passes: read_csv cuts the text into records at line feeds outside quotes, and
 * csv_cells then splits a record and removes its quoting. The other functions look up and build
 * header rows.
 */
#include "tests/support/csv_file.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace varn::test {

std::vector<std::string> csv_cells(std::string_view line)
{
    // Starting with one empty cell makes an empty line give one cell, and "a," give two.
    std::vector<std::string> out(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char const c = line[i];
        if (quoted) {
            // A doubled quote inside a quoted cell stands for one quote, so this is tested before
            // the closing quote: "a""b" in quotes becomes a"b.
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                out.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                out.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            out.emplace_back();
        } else {
            out.back() += c;
        }
    }
    return out;
}

std::vector<std::vector<std::string>> read_csv(std::filesystem::path const& file)
{
    std::ifstream in(file, std::ios::binary);
    std::string const text{std::istreambuf_iterator<char>(in), {}};
    std::vector<std::vector<std::string>> rows;
    std::string record;
    bool quoted = false;
    for (char const c : text) {
        // A doubled quote flips the state twice and leaves it unchanged. The quotes stay in the
        // record because csv_cells needs them.
        if (c == '"') {
            quoted = !quoted;
        }
        if (c == '\n' && !quoted) {
            rows.push_back(csv_cells(record));
            record.clear();
        } else {
            record += c;
        }
    }
    // A quote that is never closed also ends here, since it hides the line feeds after it.
    if (!record.empty()) {
        throw std::runtime_error("CSV file ends inside a row");
    }
    return rows;
}

std::size_t csv_column(std::vector<std::string> const& header, std::string const& name)
{
    auto const at = std::find(header.begin(), header.end(), name);
    if (at == header.end()) {
        throw std::out_of_range("No such CSV column");
    }
    return static_cast<std::size_t>(at - header.begin());
}

std::vector<std::string> header_row(std::span<std::string_view const> names)
{
    return {names.begin(), names.end()};
}

} // namespace varn::test
