#pragma once

#include "data/asset_store.hpp"
#include "data/model_container.hpp"
#include "data/terrain.hpp"
#include "track/car_model_set.hpp"
#include "track/cockpit_content.hpp"
#include "track/horizon_content.hpp"
#include "track/prop_resources.hpp"
#include "track/scene_selection.hpp"
#include "track/track_records.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace varn::scene {

// Everything one race scene reads from the game's data, loaded once before the race. A plain value:
// member bytes are copied, nothing refers back to the archives.
struct TrackSceneContent {
    ResolvedSceneSelection selection;
    std::vector<std::uint8_t> hpc_bytes;    // the height surface, unparsed
    std::vector<std::uint8_t> points_bytes; // the route points (POINTS), unparsed
    PitRoute pits;
    bool points_from_free_archive = false; // detail 0..2 take the free archive's route points
    std::array<SgridRecord, sgrid_record_count> sgrid{};
    Terrain terrain;
    ModelContainer trees; // empty on track 9
    ModelContainer fence;
    ModelContainer objects; // the variant of the selected detail
    Terrain trees_meshes;
    Terrain fence_meshes;
    Terrain objects_meshes;
    PropResources cones;
    PropResources posts; // empty on track 9
    PropResources signs; // empty on track 9
    PropResources flags; // empty at detail 0
    std::vector<FinishCameraTransform> finish_cameras;
    CarModelSet car_models;
    CockpitContent cockpit;                                // the selected car's cockpit roles
    std::vector<std::uint8_t> car_shadow_rgb;              // 8-bit BMP
    std::vector<std::uint8_t> car_shadow_alpha;            // 8-bit BMP of indexed alpha
    std::array<std::vector<std::uint8_t>, 2> scene_images; // two 8-bit BMPs
    std::vector<std::uint8_t> horizon_moving_bytes;
    std::vector<std::uint8_t> horizon_rotorcraft_bytes;
    HorizonContent horizon_content;
    ModelContainer horizon_sky;                       // the resolved horizon variant
    std::vector<ModelContainer::Texture> lens_images; // empty unless the resolved weather is 1
};

// Loads the content of `selection` from the track's keep, free and horizon archives, the car and
// image archives, and at detail 4 the upgraded models under `mega_root` (empty below detail 4).
// Throws std::runtime_error "Scene setup does not match its original resolved weather/horizon" for
// a selection that no longer resolves to itself, "Scene archive ended inside the original resource
// sequence" / "Scene archive ended before the selected resource" for an archive too short, a member
// that does not parse as its path, " member ", its index, ": " and the reader's message, a car
// error as "data/allcars.bfp car N: " and the message; the store's and archives' errors and the
// horizon palette's pass unchanged, and so do the cockpit's.
TrackSceneContent load_track_scene_content(AssetStore const& assets, ResolvedSceneSelection const& selection,
                                           std::filesystem::path const& mega_root);

} // namespace varn::scene
