/*
 * Runs the texture and model upgrades over every part of a loaded track scene, in one pass that
 * shares a texture cache and its counters. It changes nothing unless the selection's detail is
 * Mega and a root folder is given.
 */
#include "track/mega_scene.hpp"

#include "data/graphics_detail.hpp"
#include "track/mega_scenery.hpp"

namespace varn::scene {

void apply_mega_scene(TrackSceneContent& content, std::filesystem::path const& mega_root)
{
    if (!is_mega(content.selection.detail) || mega_root.empty()) {
        return;
    }
    MegaScenePass pass = start_mega_scene_pass(mega_root, content.selection.track);
    apply_mega_textures(pass.cache, content.terrain, {});
    apply_mega_scenery_family(pass, content.trees, &content.trees_meshes, "trees", {});
    apply_mega_scenery_family(pass, content.fence, &content.fence_meshes, "fence", {});
    apply_mega_scenery_family(pass, content.objects, &content.objects_meshes, "objects", {});
    apply_mega_prop_family(pass, content.cones, "cones");
    apply_mega_prop_family(pass, content.posts, "posts");
    apply_mega_prop_family(pass, content.signs, "signs");
    apply_mega_prop_family(pass, content.flags, "flags");
    // The sky has no prepared terrain meshes to rebuild, hence the null pointer.
    apply_mega_scenery_family(pass, content.horizon_sky, nullptr, "horizon", {});
    apply_mega_texture_list(pass.cache, content.lens_images, {});
    apply_mega_horizon_families(pass, content.horizon_content);
    for (ModelContainer& role : content.cockpit.roles) {
        apply_mega_textures(pass.cache, role, {});
    }
    // Written last, because the counters grow with each call above.
    write_mega_scene_summary(pass);
}

} // namespace varn::scene
