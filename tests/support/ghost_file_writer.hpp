#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varn::test {

// One sample of a ghost file as stored: six orientation values, the position and the run time.
struct GhostFileSample {
    std::array<std::int16_t, 6> rows{16384, 0, 0, 0, 16384, 0};
    std::array<std::int32_t, 3> position{};
    std::uint32_t time_ms = 0;
};

// Every field of a Time Trial ghost file, with the counts overridable to write broken variants.
struct GhostFileImage {
    std::string magic = "VNTT";
    std::uint32_t version = 3;
    std::uint32_t track = 0;
    std::uint32_t car = 0;
    std::uint32_t weather = 0;
    std::uint32_t best_ms = 1000;
    std::optional<std::uint32_t> sample_count; // the samples' number when unset
    std::optional<std::uint32_t> name_length;  // the name's length when unset
    std::string driver_name;
    std::vector<GhostFileSample> samples{{.time_ms = 0}, {.time_ms = 1000}};
    std::string trailing; // bytes appended after the samples
};

// The file bytes of the image, field by field.
std::string ghost_file_bytes(GhostFileImage const& image);

} // namespace varn::test
