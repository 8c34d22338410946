/*
 * Builds a byte manifest in memory and hashes it, so that two programs can compare one number
 * instead of their archives. Each archive adds its path, ended by a zero byte, then its length and
 * its checksum; the built-in record at the front has the same shape. Paths, order and version
 * value enter the final checksum, so programs agree only if they build the manifest alike.
 */
#include "network/fingerprint.hpp"

#include "data/asset_store.hpp"
#include "data/crc32.hpp"
#include "data/little_endian.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace varn::network {
namespace {

// Processes that race together must share this value; raise it when the built-in data that shapes
// a race changes.
constexpr std::uint32_t builtin_data_version = 1;
constexpr std::uint32_t builtin_data_tag = 0x4E524156; // "VARN"

// store_u32 fixes the byte order, so the manifest does not follow the machine's own.
void append_u32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    std::array<std::uint8_t, 4> bytes{};
    store_u32(bytes.data(), value);
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void append_name(std::vector<std::uint8_t>& out, std::string const& name)
{
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
}

} // namespace

std::uint32_t game_data_fingerprint(AssetStore const& store)
{
    constexpr std::array<char const*, 10> prefixes{"data/donl", "data/silv", "data/thru", "data/bran",
                                                   "data/oult", "data/dons", "data/crof", "data/knoc",
                                                   "data/snet", "data/land"};
    std::vector<std::string> paths{"data/config.bfp", "data/allcars.bfp"};
    for (char const* prefix : prefixes) {
        paths.push_back(std::string(prefix) + "keep.bfp");
        paths.push_back(std::string(prefix) + "free.bfp");
    }
    // The order comes from this sort, not from the lists above: data/allcars.bfp, then
    // data/branfree.bfp, then data/brankeep.bfp.
    std::sort(paths.begin(), paths.end());

    std::vector<std::uint8_t> manifest;
    append_name(manifest, "native/builtin-data");
    append_u32(manifest, builtin_data_tag);
    append_u32(manifest, builtin_data_version);
    for (std::string const& path : paths) {
        std::uint32_t size = 0;
        std::uint32_t checksum = 0;
        {
            // This scope frees the bytes before the next archive is read, so one archive at a time
            // is held here.
            std::vector<std::uint8_t> const bytes = store.read(path);
            size = static_cast<std::uint32_t>(bytes.size());
            checksum = crc32(bytes);
        }
        append_name(manifest, path);
        append_u32(manifest, size);
        append_u32(manifest, checksum);
    }
    return crc32(manifest);
}

} // namespace varn::network
