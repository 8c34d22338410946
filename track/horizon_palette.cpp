/*
 * Finds a complete 256-colour BMP palette for horizon textures that carry only 255 entries, and
 * stores it with the horizon content. Both models are scanned first, so nothing more is loaded
 * when neither needs it. The donor's header is validated before its palette is copied, and then
 * every incomplete texture must agree with that palette on the entries it does have.
 */
#include "track/horizon_palette.hpp"

#include "data/byte_reader.hpp"
#include "data/kr3d.hpp"
#include "data/member_error.hpp"
#include "track/incomplete_palette_bmp.hpp"

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace varn::scene {
namespace {

constexpr char const* truncated = "Scene: truncated original field";
constexpr char const* first_track_horizon = "data/donlhor.bfp";

// A 32-bit field read as two bounded 16-bit halves.
std::uint32_t field32(ByteReader const& reader, std::size_t at)
{
    return reader.u16(at) | static_cast<std::uint32_t>(reader.u16(at + 2)) << 16;
}

bool needs_palette(ModelContainer const& model)
{
    // A texture too short for the header fields makes this scan throw rather than count as
    // complete.
    return std::any_of(
        model.textures.begin(), model.textures.end(),
        [](ModelContainer::Texture const& texture) { return is_incomplete_palette_bmp(texture.bytes); });
}

std::optional<std::vector<std::uint8_t>> find_donor(ModelContainer const& model)
{
    for (ModelContainer::Texture const& texture : model.textures) {
        if (texture.name == "PSP1") {
            return texture.bytes;
        }
    }
    return std::nullopt;
}

// `palette` must hold at least 1020 bytes, which the caller ensures by copying 1024.
void check_incomplete(ModelContainer const& model, std::vector<std::uint8_t> const& palette)
{
    for (ModelContainer::Texture const& texture : model.textures) {
        if (!is_incomplete_palette_bmp(texture.bytes)) {
            continue;
        }
        ByteReader const reader(texture.bytes, truncated);
        // Pixel data at 1074 means a 14-byte file header, a 40-byte info header and 255 entries of
        // 4 bytes. The size test comes before the comparison so that it stays inside the texture.
        bool const matches = field32(reader, 14) == 40 && field32(reader, 10) == 1074 &&
                             texture.bytes.size() >= 1074 &&
                             std::equal(palette.begin(), palette.begin() + 1020, texture.bytes.begin() + 54);
        if (!matches) {
            throw std::runtime_error(
                "Scene: incomplete HOR palette does not match the original complete palette");
        }
    }
}

} // namespace

void complete_horizon_palette(HorizonContent& horizon, AssetStore const& assets)
{
    if (!needs_palette(horizon.moving_model) && !needs_palette(horizon.rotorcraft_model)) {
        return;
    }
    // The moving model may be empty for this track and weather, in which case the search finds
    // nothing and the fallback archive is used.
    std::optional<std::vector<std::uint8_t>> donor = find_donor(horizon.moving_model);
    if (!donor) {
        BfpMember const member = assets.archive(first_track_horizon).member(0);
        donor = find_donor(
            read_member(first_track_horizon, member, [](auto bytes) { return parse_kr3d(bytes); }));
        if (!donor) {
            throw std::runtime_error("Scene: original first circuit's PSP1 palette donor is missing");
        }
    }
    ByteReader const reader(*donor, truncated);
    std::uint32_t const colours = field32(reader, 46);
    // For an 8-bit BMP a colour count of 0 stands for the full 256. The pixel offset 1078 is 54 +
    // 256 * 4, so the whole palette lies before the pixels.
    if (field32(reader, 14) != 40 || reader.u16(28) != 8 || (colours != 0 && colours != 256) ||
        field32(reader, 10) != 1078 || donor->size() < 1078) {
        throw std::runtime_error("Scene: original PSP1 donor requires a complete 256-entry BMP palette");
    }
    horizon.palette.assign(donor->begin() + 54, donor->begin() + 1078);
    check_incomplete(horizon.moving_model, horizon.palette);
    check_incomplete(horizon.rotorcraft_model, horizon.palette);
}

} // namespace varn::scene
