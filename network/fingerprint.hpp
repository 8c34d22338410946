#pragma once

#include <cstdint>

namespace varn {
class AssetStore;
}

namespace varn::network {

// The game-data fingerprint: the CRC-32 of a manifest of the 22 archives that shape a race (path,
// size and CRC-32 of each, in sorted order) after a record of the program's built-in data.
// Reads every archive whole with AssetStore::read and passes its std::runtime_error through
// (for a missing one "Asset not found: " and the path). Main thread only.
std::uint32_t game_data_fingerprint(AssetStore const& store);

} // namespace varn::network
