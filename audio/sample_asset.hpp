#pragma once

#include <cstdint>
#include <span>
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
// original RAW sample", check_encoded_sample's error and the service's decoding errors; a failed
// load leaves the old sample.
std::uint32_t load_sample_asset(Service& service, std::uint32_t id, AssetStore const& store,
                                std::string_view relative);

// Whether load_sample_asset finds something to load: the file or its Ogg replacement. Throws the
// store's errors for a path it refuses.
bool sample_asset_exists(AssetStore const& store, std::string_view relative);

// The mixer divides by a WAV file's frame size, so a format chunk of zero channels or bits would
// end the process: a file beginning "RIFF" or "WAVE" must have format chunks of 1..2 channels, a
// rate of 1..384000 Hz, 8..32-bit integer PCM, 32/64-bit float or 8-bit A-law/mu-law samples (the
// extensible form naming one of these) and a block alignment of channels x bytes per sample. Other
// files (Ogg) pass unchecked. Throws std::runtime_error "Sample WAV requires one or two channels,
// a nonzero rate and a supported, consistent sample format". load_sample_asset calls it first.
void check_encoded_sample(std::span<std::uint8_t const> bytes);

} // namespace varn::audio
