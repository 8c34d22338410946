/*
 * Converts integer volume and pan settings into linear channel gains. Both tables are filled once
 * during static initialisation from levels in millibels and are read-only afterwards, so lookups
 * do no logarithms; code running in another file's static initialisers must not rely on them being
 * filled.
 */
#include "audio/original_scales.hpp"

#include <array>
#include <cmath>
#include <stdexcept>

namespace varn::audio {
namespace {

// Levels in millibels, as the game's tables store them.
float from_millibels(int millibels)
{
    // 2000 millibels are a factor of ten in amplitude, so -2000 gives 0.1.
    return static_cast<float>(std::pow(10.0, millibels / 2000.0));
}

std::array<float, 64> make_pan_table()
{
    std::array<float, 64> table{};
    // Starts at 1 because the logarithm of 0 is not finite; entry 0 stays 0, silence.
    for (std::size_t i = 1; i < table.size(); ++i) {
        // Truncated to whole millibels before conversion: entry 32 is -588, a gain of about 0.508,
        // and entry 63 is 0, full gain.
        auto const millibels =
            static_cast<int>(std::trunc(2000.0 * std::log10(static_cast<double>(i) / 63.0)));
        table[i] = from_millibels(millibels);
    }
    return table;
}

constexpr std::array<int, 100> volume_millibels{
    -4207, -3605, -3253, -3003, -2809, -2651, -2517, -2401, -2299, -2207, //
    -2124, -2049, -1979, -1915, -1855, -1799, -1746, -1697, -1650, -1605, //
    -1563, -1522, -1484, -1447, -1411, -1377, -1344, -1313, -1282, -1253, //
    -1224, -1197, -1170, -1144, -1119, -1095, -1071, -1048, -1025, -1003, //
    -982,  -961,  -940,  -920,  -901,  -882,  -863,  -845,  -827,  -809,  //
    -792,  -775,  -759,  -742,  -726,  -711,  -695,  -680,  -665,  -651,  //
    -636,  -622,  -608,  -595,  -581,  -568,  -555,  -542,  -529,  -517,  //
    -505,  -492,  -480,  -469,  -457,  -445,  -434,  -423,  -412,  -401,  //
    -390,  -379,  -369,  -359,  -348,  -338,  -328,  -318,  -308,  -299,  //
    -289,  -280,  -270,  -261,  -252,  -243,  -234,  -225,  -216,  -207,
};

std::array<float, 101> make_volume_table()
{
    std::array<float, 101> table{};
    for (std::size_t i = 1; i < table.size(); ++i) {
        // Shifted by one, as entry 0 is silence and has no level in the list; entry 100 uses the
        // last one, -207.
        table[i] = from_millibels(volume_millibels[i - 1]);
    }
    return table;
}

std::array<float, 64> const pan_table = make_pan_table();
std::array<float, 101> const volume_table = make_volume_table();

} // namespace

float original_pan_entry(std::uint32_t index)
{
    return pan_table.at(index);
}

float original_volume_gain(std::uint32_t index)
{
    return volume_table.at(index);
}

MIX_StereoGains original_pan_gains(std::uint32_t pan)
{
    if (pan > 127) {
        throw std::runtime_error("Original sample pan must be within0..127");
    }
    if (pan == 0) {
        return {1.0f, 0.0f};
    }
    if (pan == 127) {
        return {0.0f, 1.0f};
    }
    if (pan == 63 || pan == 64) {
        return {1.0f, 1.0f};
    }
    if (pan < 63) {
        return {1.0f, pan_table[pan]};
    }
    // Mirrors the left side, with the nearer channel at full gain: pan 95 reads entry 32 for the
    // left channel.
    return {pan_table[127 - pan], 1.0f};
}

} // namespace varn::audio
