#pragma once

#include "tests/support/byte_writer.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Writers of the race members of "data/config.bfp": the computer-driver tables (member 0) and the
// qualifying lap-time bounds (member 1).
namespace varn::test {

// One 40-byte driver record.
struct DriverRowSpec {
    std::string name;                                         // at most 15 bytes; NUL-padded to 16
    std::uint8_t car = 1;                                     // byte 16, 1..8
    std::uint8_t ability = 1;                                 // byte 18, 0..10
    std::uint8_t cadence = 3;                                 // byte 19
    std::array<std::uint8_t, 4> variation_counts{1, 1, 2, 2}; // bytes 21..24
    std::uint32_t throttle = 0xC000;                          // byte 28, Q16
    std::array<std::int32_t, 2> speed_factors{};              // bytes 32 and 36, Q16
};

struct DriverTablesSpec {
    std::array<std::string, 10> car_names; // at most 9 bytes each
    std::array<std::uint32_t, 5> values{}; // offsets 104..120: weather and tuning values
    std::array<std::array<DriverRowSpec, 16>, 27> banks;
    std::array<std::vector<std::int16_t>, 3> distributions;
};

Bytes write_driver_tables(DriverTablesSpec const& spec);

// Lap-time bounds in whole seconds, (lower, upper) pairs in file order: 24 championship races, then
// difficulty 0..2 x track 0..9 x (dry, weather 5, weather 3 and 4).
Bytes write_lap_bounds(std::vector<std::pair<std::uint16_t, std::uint16_t>> const& pairs);

// The sample data's tables: ten car names; sixteen named drivers in every bank, record i driving
// car i / 2, abler in later championship banks and harder difficulties; and lap bounds round a
// one-minute lap. Championship points stay with the record, so record i names one driver through
// banks 0..24 (bank 24 serves difficulty 0 too); difficulties 1 and 2 seat the same names elsewhere.
Bytes sample_driver_tables();
Bytes sample_lap_bounds();

} // namespace varn::test
