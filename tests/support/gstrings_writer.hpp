#pragma once

#include "tests/support/byte_writer.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varn::test {

// A text table: the entries in order, each followed by `line_end`; the last one only when
// `final_line_end` is set.
Bytes write_gstrings(std::vector<std::string> const& entries, std::string_view line_end = "\r\n",
                     bool final_line_end = true);

// `count` entries "TEXT 0", "TEXT 1", ..., with `language` in each: "L2 TEXT 7" for German.
std::vector<std::string> numbered_gstrings(std::size_t count, std::uint32_t language = 0);

// The config archive: the driver tables and lap bounds (fillers by default), then the tables of
// the five languages as members 2..6.
Bytes write_config_bfp(std::array<Bytes, 5> const& tables, Bytes const& driver_tables = bytes_of("0"),
                       Bytes const& lap_bounds = bytes_of("1"));

} // namespace varn::test
