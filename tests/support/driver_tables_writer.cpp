/*
 * Encodes driver tables and lap bounds, and fills both with sample values. The encoders write
 * fields in a fixed order without recording offsets, so a field added or resized moves everything
 * behind it. The sample functions build a specification or a list of pairs and hand it to the
 * matching encoder.
 */
#include "tests/support/driver_tables_writer.hpp"

#include <algorithm>
#include <stdexcept>

namespace varn::test {

Bytes write_driver_tables(DriverTablesSpec const& spec)
{
    ByteWriter w;
    w.u32(3);
    for (std::string const& name : spec.car_names) {
        // Nine bytes at most leave a closing zero in the ten-byte field. Ten names after the first
        // four bytes end at 104, where the values start.
        if (name.size() > 9) {
            throw std::invalid_argument("Car names take at most nine bytes");
        }
        w.fixed(name, 10);
    }
    for (std::uint32_t const value : spec.values) {
        w.u32(value);
    }
    for (auto const& bank : spec.banks) {
        for (DriverRowSpec const& row : bank) {
            if (row.name.size() > 15) {
                throw std::invalid_argument("Driver names take at most fifteen bytes");
            }
            w.fixed(row.name, 16);
            // These are bytes 16 to 20 of the record; the four counts follow at 21 to 24.
            w.u8(row.car).u8(0).u8(row.ability).u8(row.cadence).u8(0);
            for (std::uint8_t const count : row.variation_counts) {
                w.u8(count);
            }
            // Three zeros bring the throttle to byte 28, and the two factors end the record at 40
            // bytes.
            w.zeros(3).u32(row.throttle).i32(row.speed_factors[0]).i32(row.speed_factors[1]);
        }
    }
    // All three lengths come before the first table's data, and they count values, not bytes.
    for (auto const& table : spec.distributions) {
        w.u32(static_cast<std::uint32_t>(table.size()));
    }
    for (auto const& table : spec.distributions) {
        for (std::int16_t const value : table) {
            w.i16(value);
        }
    }
    // A member is not moved implicitly on return, so std::move saves copying the buffer.
    return std::move(w.bytes);
}

Bytes write_lap_bounds(std::vector<std::pair<std::uint16_t, std::uint16_t>> const& pairs)
{
    ByteWriter w;
    for (auto const& [lower, upper] : pairs) {
        w.u16(lower).u16(upper);
    }
    return std::move(w.bytes);
}

Bytes sample_driver_tables()
{
    static constexpr std::array<char const*, 10> cars{"ARROW", "BOLT", "COMET", "DART", "EMBER",
                                                      "FLARE", "GALE", "HALO",  "IONA", "JADE"};
    // The championship's drivers by actor. Points stay with the actor, so each keeps his seat in
    // every championship bank; bank 24 is also difficulty 0's.
    static constexpr std::array<char const*, 16> drivers{
        "IRVANE", "JOSSEL", "KELBRY", "LUDMOR", "MERRET", "NOVAK", "ORLISS", "PELLAM",
        "ARVEN",  "BASKE",  "CORDA",  "DELAN",  "ESKER",  "FARLO", "GRETH",  "HOLLIS"};
    DriverTablesSpec spec;
    for (std::size_t c = 0; c < cars.size(); ++c) {
        spec.car_names[c] = cars[c];
    }
    // Weather values for weather 3/4 and 5, then tuning values for 3/4, 5 and dry.
    spec.values = {0x0CCC, 0x0666, 1638, 2457, 3276};
    // The base is 1 for banks 0 to 3 and rises to 6 for banks 20 to 23; banks 24, 25 and 26 get 2,
    // 5 and 8.
    for (std::size_t bank = 0; bank < spec.banks.size(); ++bank) {
        // Championship banks 1..24 grow abler race by race; banks 24..26 are difficulties 0..2.
        int const base = bank >= 24 ? 2 + 3 * static_cast<int>(bank - 24) : 1 + static_cast<int>(bank) / 4;
        for (std::size_t i = 0; i < 16; ++i) {
            DriverRowSpec& row = spec.banks[bank][i];
            // The Single Race's harder banks seat the same drivers elsewhere.
            std::size_t const seat = bank > 24 ? i + bank - 24 : i;
            // The remainder wraps the shifted seats: record 15 of bank 26 has seat 17 and takes
            // driver 1.
            row.name = drivers[seat % drivers.size()];
            // Records 0 and 1 get car 1, and records 14 and 15 get car 8.
            row.car = static_cast<std::uint8_t>(i / 2 + 1);
            // The record adds 0 to 3 to the base, so bank 26 would reach 11 without the cap of 10.
            row.ability = static_cast<std::uint8_t>(std::min(10, base + static_cast<int>((i * 5) % 4)));
            row.cadence = 3;
            row.variation_counts = {1, 1, 2, 2};
            // Uses the ability set above: 1 gives 0xE300, and 10 gives 0xFE00.
            row.throttle = 0xE000 + 0x300u * row.ability;
        }
    }
    // Speed variations of a few hundredths, offsets across the road of up to about a unit.
    spec.distributions = {
        std::vector<std::int16_t>{0, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 4, 5, 6}, {-120, -80, -40, 0, 40, 80, 120}};
    return write_driver_tables(spec);
}

Bytes sample_lap_bounds()
{
    std::vector<std::pair<std::uint16_t, std::uint16_t>> pairs;
    // Bounds drop a second every six races, from 62 and 78 to 59 and 75.
    for (int race = 0; race < 24; ++race) {
        pairs.emplace_back(static_cast<std::uint16_t>(62 - race / 6),
                           static_cast<std::uint16_t>(78 - race / 6));
    }
    for (int difficulty = 0; difficulty < 3; ++difficulty) {
        for (int track = 0; track < 10; ++track) {
            auto const lower = static_cast<std::uint16_t>(62 - 2 * difficulty);
            auto const upper = static_cast<std::uint16_t>(78 - 2 * difficulty);
            pairs.emplace_back(lower, upper); // dry
            // Both wet pairs start from the dry one and widen it: at difficulty 0, 62 and 78
            // become 66 and 84, then 68 and 87.
            pairs.emplace_back(static_cast<std::uint16_t>(lower + 4),
                               static_cast<std::uint16_t>(upper + 6)); // 5
            pairs.emplace_back(static_cast<std::uint16_t>(lower + 6),
                               static_cast<std::uint16_t>(upper + 9)); // 3, 4
        }
    }
    // 24 races and 3 x 10 x 3 pairs make 114, or 456 bytes.
    return write_lap_bounds(pairs);
}

} // namespace varn::test
