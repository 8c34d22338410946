/*
 * Keeps the best lap of each track in memory and in a binary file of fixed size. Loading and
 * saving handle the fields in the same order, with the time split into minutes, seconds and
 * milliseconds. record_track_lap replaces an entry when a lap beats it, giving it a letter code
 * computed from track, car and time; it does not write the file.
 */
#include "app/saves/track_records.hpp"

#include "data/crc32.hpp"
#include "data/file_error.hpp"
#include "data/native_state_file.hpp"
#include "data/text_field.hpp"
#include "data/utf8_path.hpp"
#include "simulation/car_roster.hpp"

#include <stdexcept>
#include <vector>

namespace varn {
namespace {

constexpr std::uint32_t max_time_ms = TrackRecord::max_time_ms;
// Each text field keeps its terminating zero.
constexpr std::size_t driver_field = TrackRecord::max_driver_size + 1;
constexpr std::size_t code_field = TrackRecord::max_code_size + 1;

} // namespace

TrackRecords load_track_records(std::filesystem::path const& path, TrackRecords const& defaults)
{
    std::error_code status_error;
    auto const status = std::filesystem::symlink_status(path, status_error);
    if (status.type() == std::filesystem::file_type::not_found) {
        return defaults;
    }
    // The type none means that the status query itself failed, so the system's error is thrown and
    // the defaults are not used.
    if (status.type() == std::filesystem::file_type::none) {
        throw std::filesystem::filesystem_error("Track records", path, status_error);
    }
    return about_file(display_path(path), [&] {
        auto const image = read_native_state_file(path, track_records_layout);
        auto reader = native_payload_reader(image, track_records_layout);
        TrackRecords records;
        for (auto& record : records) {
            std::uint32_t const minutes = reader.get_u32();
            std::uint32_t const seconds = reader.get_u32();
            std::uint32_t const milliseconds = reader.get_u32();
            // With these limits each time has a single split form and the sum below cannot
            // overflow. validate() then judges the complete record.
            if (minutes > 16 || seconds > 59 || milliseconds > 999) {
                throw std::runtime_error("Track records: invalid split time");
            }
            record.time_ms = minutes * 60000 + seconds * 1000 + milliseconds;
            record.driver = reader.get_text(driver_field, "text");
            record.car = reader.get_u32();
            record.code = reader.get_text(code_field, "text");
            record.validate();
        }
        return records;
    });
}

void save_track_records(std::filesystem::path const& path, TrackRecords const& records)
{
    std::vector<std::uint8_t> image(track_records_layout.size, 0);
    // The writer covers the image from byte 8 up to the last four bytes; the 12 bytes outside stay
    // zero here.
    NativeWriter writer{image.data() + 8, image.size() - 12, track_records_layout.name};
    for (auto const& record : records) {
        record.validate();
        // 83450 ms is stored as 1, 23 and 450, and loading adds them up to 83450 again.
        writer.put_u32(record.time_ms / 60000);
        writer.put_u32(record.time_ms / 1000 % 60);
        writer.put_u32(record.time_ms % 1000);
        writer.put_text(record.driver, driver_field);
        writer.put_u32(record.car);
        writer.put_text(record.code, code_field);
    }
    writer.finish();
    write_native_state_file(path, image, track_records_layout);
}

bool record_track_lap(TrackRecords& records, std::uint32_t track, std::string_view driver, std::uint32_t car,
                      std::uint32_t lap_ms, bool ineligible)
{
    // Checked even for an ineligible lap, and before track is used as an index.
    if (track > 9 || !simulation::is_car(car) || !valid_text(driver, driver_field - 1)) {
        throw std::runtime_error("Track records: invalid completed lap metadata");
    }
    // Times are cut down to whole hundredths: 83457 becomes 83450, and a lap below 10 ms becomes 0
    // and is refused. An equal time does not count as better, so the earlier holder stays.
    std::uint32_t const time = lap_ms / 10 * 10;
    if (ineligible || time == 0 || time >= records[track].time_ms) {
        return false;
    }
    records[track] = TrackRecord{time, std::string(driver), car, track_record_code(track, car, time)};
    return true;
}

std::string track_record_code(std::uint32_t track, std::uint32_t car, std::uint32_t time_ms)
{
    if (track > 9 || !simulation::is_car(car) || time_ms < 1 || time_ms > max_time_ms) {
        throw std::runtime_error("Track records: invalid result-code input");
    }
    // The time goes in with its lowest byte first: 83450 is 0x145fa and gives fa, 45, 01. Changing
    // the order or the bytes would give different codes for the same lap.
    std::uint8_t const input[6] = {
        static_cast<std::uint8_t>(track),         static_cast<std::uint8_t>(car),
        static_cast<std::uint8_t>(time_ms),       static_cast<std::uint8_t>(time_ms >> 8),
        static_cast<std::uint8_t>(time_ms >> 16), 0x4c};
    std::uint32_t state = crc32(std::span<std::uint8_t const>(input));
    std::string code(10, 'A');
    for (char& letter : code) {
        // Each letter advances the state, relying on unsigned arithmetic wrapping at 32 bits. The
        // letter is taken from the upper half because the low bits of such a generator repeat
        // after short cycles.
        state = state * 1664525u + 1013904223u;
        letter = static_cast<char>('A' + (state >> 16) % 26);
    }
    return code;
}

} // namespace varn
