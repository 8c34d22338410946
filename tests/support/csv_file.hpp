#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varn::test {

// The cells of one CSV line, quoted fields unquoted.
std::vector<std::string> csv_cells(std::string_view line);

// The CSV records of a file; a quoted field may span lines. Throws std::runtime_error "CSV file
// ends inside a row" when the last row has no line feed.
std::vector<std::vector<std::string>> read_csv(std::filesystem::path const& file);

// The index of `name` in a header row; throws std::out_of_range "No such CSV column" when absent.
std::size_t csv_column(std::vector<std::string> const& header, std::string const& name);

// A header row as a list of column names gives it (to compare with a header read).
std::vector<std::string> header_row(std::span<std::string_view const> names);

} // namespace varn::test
