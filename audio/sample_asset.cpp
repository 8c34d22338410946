#include "audio/sample_asset.hpp"

#include "audio/service.hpp"
#include "data/asset_store.hpp"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace varn::audio {
namespace {

constexpr std::uint32_t raw_rate = 22050;

} // namespace

std::uint32_t load_sample_asset(Service& service, std::uint32_t id, AssetStore const& store,
                                std::string_view relative)
{
    std::string const replacement =
        std::filesystem::path(relative).replace_extension(".ogg").generic_string();
    if (store.resolve(replacement)) {
        return service.load_encoded_sample(id, store.read(replacement));
    }
    std::vector<std::uint8_t> const bytes = store.read(relative);
    if (!relative.ends_with(".raw")) {
        return service.load_encoded_sample(id, bytes);
    }
    if (bytes.empty()) {
        throw std::runtime_error("Championship commentary: empty original RAW sample");
    }
    std::vector<float> samples;
    samples.reserve(bytes.size());
    for (std::uint8_t const byte : bytes) {
        samples.push_back((static_cast<float>(byte) - 128.0f) / 128.0f);
    }
    service.load_pcm_sample(id, samples.data(), samples.size(), 1, raw_rate);
    return raw_rate;
}

} // namespace varn::audio
