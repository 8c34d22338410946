#pragma once

#include "data/asset_store.hpp"
#include "track/horizon_content.hpp"

namespace varn::scene {

// Gives the horizon its complete palette when one of its textures is an 8-bit BMP of only 255
// colours: copied from the first "PSP1" texture of the moving model, else of member 0 of
// "data/donlhor.bfp" (opened only then). Does nothing when no texture needs it. Throws
// std::runtime_error "Scene: original first circuit's PSP1 palette donor is missing", "Scene: original
// PSP1 donor requires a complete 256-entry BMP palette", "Scene: incomplete HOR palette does not
// match the original complete palette", "Scene: truncated original field", the donor member's
// wrapped parse error and the store's errors.
void complete_horizon_palette(HorizonContent& horizon, AssetStore const& assets);

} // namespace varn::scene
