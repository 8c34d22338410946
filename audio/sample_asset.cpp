/*
 * Loads a sound file into the service, preferring an Ogg file of the same path. Encoded files have
 * their WAV headers checked before the service decodes them, while headerless ".raw" bytes are
 * turned into float samples here. The check walks the chunks with 64-bit offsets and reads a
 * format chunk only once it is known to lie inside the file.
 */
#include "audio/sample_asset.hpp"

#include "audio/service.hpp"
#include "data/asset_store.hpp"
#include "data/little_endian.hpp"
#include "data/utf8_path.hpp"

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace varn::audio {
namespace {

constexpr std::uint32_t raw_rate = 22050;
constexpr std::uint32_t max_rate = 384000;

constexpr char const* wav_message =
    "Sample WAV requires one or two channels, a nonzero rate and a supported, consistent sample format";

// Like le16, this does not check bounds: the caller must know that the bytes from `at` are in the
// file.
std::uint32_t le32(std::span<std::uint8_t const> bytes, std::size_t at)
{
    return load_u32(bytes.data() + at);
}

// The Ogg Vorbis file that stands in for a sound file of the game's data.
std::string ogg_replacement(std::string_view relative)
{
    // Only the extension changes: "a/b.raw" becomes "a/b.ogg".
    return display_path(utf8_path(relative).replace_extension(".ogg"));
}

std::uint16_t le16(std::span<std::uint8_t const> bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

bool has_tag(std::span<std::uint8_t const> bytes, std::size_t at, char const (&tag)[5])
{
    // The array of 5 is four characters and the terminator, which is not compared. A file too
    // short for the tag simply does not match.
    return bytes.size() >= at + 4 && std::memcmp(bytes.data() + at, tag, 4) == 0;
}

// One format chunk of `length` bytes at `at` (inside the file).
bool valid_format_chunk(std::span<std::uint8_t const> bytes, std::size_t at, std::uint32_t length)
{
    // The fields read below end at byte 16 of the chunk.
    if (length < 16) {
        return false;
    }
    std::uint32_t encoding = le16(bytes, at);
    std::uint32_t const channels = le16(bytes, at + 2);
    std::uint32_t const rate = le32(bytes, at + 4);
    std::uint32_t const block = le16(bytes, at + 12);
    std::uint32_t const bits = le16(bytes, at + 14);
    if (encoding == 0xFFFE) { // extensible: the real format code leads the sub-format GUID
        if (length < 40) {
            return false;
        }
        encoding = le32(bytes, at + 24);
    }
    bool const sample_format = (encoding == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32)) ||
                               (encoding == 3 && (bits == 32 || bits == 64)) ||
                               ((encoding == 6 || encoding == 7) && bits == 8);
    // The block must match exactly: 16-bit stereo needs 2 * (16 / 8) = 4 bytes.
    return sample_format && channels >= 1 && channels <= 2 && rate >= 1 && rate <= max_rate &&
           block == channels * (bits / 8);
}

} // namespace

void check_encoded_sample(std::span<std::uint8_t const> bytes)
{
    bool const riff = has_tag(bytes, 0, "RIFF");
    if (!riff && !has_tag(bytes, 0, "WAVE")) {
        return;
    }
    // The chunks are walked as the mixer walks them: within the length the header declares,
    // every format chunk it would read is checked, and one must exist.
    if (bytes.size() < 8 || (riff && !has_tag(bytes, 8, "WAVE"))) {
        throw std::runtime_error(wav_message);
    }
    std::uint64_t const declared = le32(bytes, 4);
    // The first chunk follows "RIFF", a length and "WAVE", or just "WAVE" and a length.
    std::uint64_t at = riff ? 12 : 8;
    bool format = false;
    while (at + 8 <= bytes.size()) {
        std::uint32_t const length = le32(bytes, at + 4);
        std::uint64_t const start = at + 8;
        // The sum is 64-bit, so a huge length cannot wrap. With 36 declared, a 16-byte chunk at 12
        // gives 20 + 16 - 8 = 28 and is read; the next offset, 36, ends the walk.
        if (length == 0 || start + length - 8 > declared) {
            break;
        }
        if (has_tag(bytes, at, "fmt ")) {
            if (start + length > bytes.size() ||
                !valid_format_chunk(bytes, static_cast<std::size_t>(start), length)) {
                throw std::runtime_error(wav_message);
            }
            format = true;
        }
        // Chunks are padded to an even size, so a length of 17 advances by 18.
        at = start + length + (length & 1);
        if (at >= declared) {
            break;
        }
    }
    // Also reached when the walk stopped early, before any format chunk was seen.
    if (!format) {
        throw std::runtime_error(wav_message);
    }
}

bool sample_asset_exists(AssetStore const& store, std::string_view relative)
{
    return store.resolve(ogg_replacement(relative)) || store.resolve(relative);
}

std::uint32_t load_sample_asset(Service& service, std::uint32_t id, AssetStore const& store,
                                std::string_view relative)
{
    std::string const replacement = ogg_replacement(relative);
    if (store.resolve(replacement)) {
        std::vector<std::uint8_t> const bytes = store.read(replacement);
        // The contents are checked whatever the name says, so a WAV stored as ".ogg" meets the
        // same rules.
        check_encoded_sample(bytes);
        return service.load_encoded_sample(id, bytes);
    }
    std::vector<std::uint8_t> const bytes = store.read(relative);
    // The comparison is case-sensitive: a name ending in ".RAW" is treated as an encoded file.
    if (!relative.ends_with(".raw")) {
        check_encoded_sample(bytes);
        return service.load_encoded_sample(id, bytes);
    }
    if (bytes.empty()) {
        throw std::runtime_error("Championship commentary: empty original RAW sample");
    }
    std::vector<float> samples;
    samples.reserve(bytes.size());
    for (std::uint8_t const byte : bytes) {
        // Byte 128 is silence: 0 becomes -1.0, 128 becomes 0.0 and 255 about 0.992.
        samples.push_back((static_cast<float>(byte) - 128.0f) / 128.0f);
    }
    service.load_pcm_sample(id, samples.data(), samples.size(), 1, raw_rate);
    return raw_rate;
}

} // namespace varn::audio
