#pragma once

#include "data/asset_store.hpp"
#include "data/model_container.hpp"
#include "track/scene_selection.hpp"

#include <vector>

namespace varn::scene {

// The seven flare images "LENS1320" .. "LENS7320" (members 40..46 of "data/image640.bfp"), only for a
// sunny race (resolved weather 1); otherwise empty and nothing is read. The asset store's and the
// archive's errors pass through unchanged.
std::vector<ModelContainer::Texture> load_lens_images(AssetStore const& assets,
                                                      ResolvedSceneSelection const& selection);

} // namespace varn::scene
