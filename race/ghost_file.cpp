#include "race/ghost_file.hpp"

#include "data/little_endian.hpp"
#include "data/text_field.hpp"
#include "simulation/car_frame.hpp"
#include "simulation/simulation_schedule.hpp"
#include "simulation/speed_bounds.hpp"

#include <array>
#include <cstdlib>
#include <stdexcept>

namespace varn::race {
namespace {

constexpr char ghost_magic[4] = {'V', 'N', 'T', 'T'};

void put_u32(std::string& out, std::uint32_t value)
{
    std::uint8_t bytes[4];
    store_u32(bytes, value);
    out.append(reinterpret_cast<char const*>(bytes), 4);
}

std::uint32_t get_u32(std::string_view bytes, std::size_t offset)
{
    return load_u32(reinterpret_cast<std::uint8_t const*>(bytes.data()) + offset);
}

std::int16_t get_i16(std::string_view bytes, std::size_t offset)
{
    auto const* p = reinterpret_cast<std::uint8_t const*>(bytes.data()) + offset;
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | p[1] << 8));
}

[[noreturn]] void fail_ghost_file(char const* message)
{
    throw std::runtime_error(message);
}

// The frame a sample replays: its two rows back in 16.16 and the third their cross product, as
// playback makes them.
std::array<std::int32_t, 9> sample_frame(GhostSample const& sample) noexcept
{
    std::array<std::int32_t, 9> m{};
    for (std::size_t k = 0; k < 6; ++k) {
        m[k] = sample.rows[k] * 4;
    }
    auto const term = [&m](std::size_t a, std::size_t b, std::size_t c, std::size_t d) {
        return static_cast<std::int32_t>(((static_cast<std::int64_t>(m[a]) * m[b]) >> 16) -
                                         ((static_cast<std::int64_t>(m[c]) * m[d]) >> 16));
    };
    m[6] = term(1, 5, 2, 4);
    m[7] = term(2, 3, 0, 5);
    m[8] = term(0, 4, 1, 3);
    return m;
}

// The farthest a car goes along an axis in each 40 ms begun from one sample to the next: the speed
// every step holds a body to, over the longest step length (three normal ones; double speed
// doubles a step), and as much again for what contacts move it besides. A race's cars go about a
// tenth of it.
constexpr std::int64_t ghost_travel_per_step = 2 * 3 * std::int64_t{simulation::body_speed_bound};

// Whether `sample` is a place and frame the car could have been in after `previous` (or, first,
// anywhere in a frame of its own). The file holds no checksum; this is what tells a damaged run.
bool pose_follows(GhostSample const* previous, GhostSample const& sample) noexcept
{
    if (!simulation::is_car_frame(sample_frame(sample))) {
        return false;
    }
    if (previous == nullptr) {
        return true;
    }
    std::int64_t const steps =
        (static_cast<std::int64_t>(sample.time_ms) - previous->time_ms + simulation::step_ms - 1) /
        simulation::step_ms;
    for (std::size_t k = 0; k < 3; ++k) {
        std::int64_t const moved = static_cast<std::int64_t>(sample.position[k]) - previous->position[k];
        if (std::llabs(moved) > ghost_travel_per_step * steps) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string encode_ghost_file(GhostFile const& file)
{
    std::string out;
    out.reserve(ghost_file_header_size + file.driver_name.size() +
                ghost_file_sample_size * file.samples.size());
    out.append(ghost_magic, 4);
    put_u32(out, ghost_file_version);
    put_u32(out, file.track);
    put_u32(out, file.car);
    put_u32(out, file.weather);
    put_u32(out, file.best_ms);
    put_u32(out, static_cast<std::uint32_t>(file.samples.size()));
    put_u32(out, static_cast<std::uint32_t>(file.driver_name.size()));
    out += file.driver_name;
    for (GhostSample const& sample : file.samples) {
        for (std::int16_t value : sample.rows) {
            auto const bits = static_cast<std::uint16_t>(value);
            out.push_back(static_cast<char>(bits & 0xFF));
            out.push_back(static_cast<char>(bits >> 8));
        }
        for (std::int32_t value : sample.position) {
            put_u32(out, static_cast<std::uint32_t>(value));
        }
        put_u32(out, sample.time_ms);
    }
    return out;
}

bool is_ghost_file(std::string_view bytes) noexcept
{
    return bytes.size() >= 8 && bytes.substr(0, 4) == std::string_view(ghost_magic, 4) &&
           get_u32(bytes, 4) == ghost_file_version;
}

GhostFile decode_ghost_file(std::string_view bytes, std::uint32_t track)
{
    if (bytes.size() < ghost_file_header_size) {
        fail_ghost_file("Time Trial: truncated ghost save");
    }
    GhostFile file;
    file.track = get_u32(bytes, 8);
    if (file.track != track) {
        fail_ghost_file("Time Trial: invalid ghost save header");
    }
    file.car = get_u32(bytes, 12);
    file.weather = get_u32(bytes, 16);
    file.best_ms = get_u32(bytes, 20);
    std::uint32_t const count = get_u32(bytes, 24);
    std::uint32_t const name_length = get_u32(bytes, 28);
    if (file.car > 9 || file.weather > 5 || file.best_ms < 1 || file.best_ms > 999998 || count < 2 ||
        count > ghost_max_samples || name_length > 255 ||
        bytes.size() != ghost_file_header_size + name_length + ghost_file_sample_size * count) {
        fail_ghost_file("Time Trial: invalid ghost save metadata");
    }
    std::string_view const name = bytes.substr(ghost_file_header_size, name_length);
    if (!valid_text(name, 255)) {
        fail_ghost_file("Time Trial: invalid saved driver name");
    }
    file.driver_name = std::string(name);

    std::size_t offset = ghost_file_header_size + name_length;
    file.samples.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i, offset += ghost_file_sample_size) {
        if (offset + ghost_file_sample_size > bytes.size()) {
            fail_ghost_file("Time Trial: truncated ghost save");
        }
        GhostSample sample;
        for (std::size_t k = 0; k < 6; ++k) {
            sample.rows[k] = get_i16(bytes, offset + 2 * k);
        }
        for (std::size_t k = 0; k < 3; ++k) {
            sample.position[k] = static_cast<std::int32_t>(get_u32(bytes, offset + 12 + 4 * k));
        }
        sample.time_ms = get_u32(bytes, offset + 24);
        bool const ordered =
            file.samples.empty() ? sample.time_ms == 0 : sample.time_ms > file.samples.back().time_ms;
        if (!ordered || sample.time_ms > file.best_ms) {
            fail_ghost_file("Time Trial: invalid ghost save sample times");
        }
        if (!pose_follows(file.samples.empty() ? nullptr : &file.samples.back(), sample)) {
            fail_ghost_file("Time Trial: invalid ghost save poses");
        }
        file.samples.push_back(sample);
    }
    return file;
}

} // namespace varn::race
