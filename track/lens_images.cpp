/*
 * Copies a fixed run of archive members into named textures when the resolved weather is 1, and
 * returns an empty list for any other weather.
 */
#include "track/lens_images.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

namespace varn::scene {

std::vector<ModelContainer::Texture> load_lens_images(AssetStore const& assets,
                                                      ResolvedSceneSelection const& selection)
{
    std::vector<ModelContainer::Texture> images;
    if (selection.resolved_weather != 1) {
        return images;
    }
    BfpArchive const archive = assets.archive("data/image640.bfp");
    for (std::size_t index = 40; index <= 46; ++index) {
        std::span<std::uint8_t const> const bytes = archive.member(index).bytes();
        ModelContainer::Texture image;
        // Index 40 gives "LENS1320" and index 46 gives "LENS7320"; the names depend on the loop
        // starting at 40.
        image.name = "LENS" + std::to_string(index - 39) + "320";
        image.bytes.assign(bytes.begin(), bytes.end());
        images.push_back(std::move(image));
    }
    return images;
}

} // namespace varn::scene
