#pragma once

#include <cstdint>
#include <string_view>

namespace varn {
class AssetStore;
}

namespace varn::audio {

class Service;

// Loads one sound file of the game's data into the service under `id`, replacing what the id
// held, and returns its frequency in Hz. An Ogg Vorbis file of the same path with ".ogg" is used
// in place of the file when the store has one; a ".raw" file is unsigned 8-bit mono PCM at
// 22050 Hz. Throws the store's errors ("Asset not found: ..."), "Championship commentary: empty
// original RAW sample" and the service's decoding errors; a failed load leaves the old sample.
std::uint32_t load_sample_asset(Service& service, std::uint32_t id, AssetStore const& store,
                                std::string_view relative);

} // namespace varn::audio
