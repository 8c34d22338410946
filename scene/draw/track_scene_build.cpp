/*
 * Builds the whole drawable scene of a race and later swaps name textures and ghost models in it.
 * The Impl constructor runs its helpers in a fixed order: caches first, since models, terrain and
 * sets draw on them, then models and scenery sets, then visibility roots, which read the nodes of
 * the finished models. Each root registered for a model node has an entry in placed at the index
 * of its id, while scenery chunks are found through scenery_roots by ids of their own. The setters
 * at the end first check that the renderer is the scene's.
 */
#include "data/graphics_detail.hpp"
#include "data/image_decode.hpp"
#include "gpu/renderer.hpp"
#include "gpu/texture_upload.hpp"
#include "scene/draw/car_model_source.hpp"
#include "scene/draw/car_name_texture.hpp"
#include "scene/draw/car_shadow_image.hpp"
#include "scene/draw/grid_lines.hpp"
#include "scene/draw/track_scene_impl.hpp"
#include "track/car_identity.hpp"
#include "track/model_node_kind.hpp"
#include "track/prop_resources.hpp"

#include <SDL3/SDL_surface.h>
#include <algorithm>
#include <stdexcept>
#include <string>

namespace varn::scene {
namespace {

constexpr std::uint32_t flagged_root = 0x20000000u;

// Copies the prop parts into a model container, so that props go through the same SceneModel path
// as other scenery; the content itself stays unchanged.
ModelContainer prop_model(PropResources const& props)
{
    ModelContainer model;
    model.nodes = props.actors;
    model.meshes = props.meshes;
    model.textures = props.textures;
    model.trailing_zero = props.trailing_zero;
    return model;
}

// Tells which nodes get a visibility root of their own: those without a parent, without the flag
// bit and not of the unplaced kind. Child nodes get none.
bool placed_root_node(ModelContainer::Node const& node)
{
    return node.parent == -1 && (node.id_flags & flagged_root) == 0 && node_kind(node) != unplaced_root;
}

gpu::TexturePtr upload_image(gpu::Renderer& renderer, std::vector<std::uint8_t> const& bytes)
{
    SurfacePtr const surface = decode_bmp(bytes, {});
    return gpu::upload_surface(renderer, surface.get(), false, false);
}

} // namespace

// Acquires the non-WebP textures of all car sets in actor slot order, before any model is built,
// so the order of names in the cache does not hang on the order in which models are made later.
// The results are dropped here; the call matters for what it leaves in the cache. No lamp forms
// are asked for, so SceneModel may have to fetch a glow separately. local_set must be set before.
void TrackScene::Impl::prepare_model_textures(std::span<ActorCar const> actors)
{
    std::vector<std::pair<std::uint32_t, CarModelSet const*>> pairs;
    for (ActorCar const& actor : actors) {
        pairs.emplace_back(actor.actor, actor.models);
    }
    // The local car takes the lowest slot no other actor uses: with actors 0, 1 and 3 it gets 2
    // and is handled between 1 and 3.
    std::uint32_t free_slot = 0;
    while (
        std::any_of(actors.begin(), actors.end(), [&](ActorCar const& a) { return a.actor == free_slot; })) {
        ++free_slot;
    }
    pairs.emplace_back(free_slot, local_set);
    // Stable, so that actors listed with the same slot keep their given order.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](auto const& a, auto const& b) { return a.first < b.first; });
    for (auto const& pair : pairs) {
        // A missing set is passed over here; make_other_cars later throws for it.
        if (pair.second == nullptr) {
            continue;
        }
        for (ModelContainer const& model : pair.second->models) {
            for (ModelContainer::Texture const& texture : model.textures) {
                if (texture.webp) {
                    continue;
                }
                if (!texture.name.empty()) {
                    textures->acquire_by_name(ModelTextures::Names::scene, texture, {}, false, false);
                } else {
                    textures->acquire(texture, {}, false, false, false);
                }
            }
        }
    }
}

// Records for each scenery id which set and chunk it stands for. The table is indexed by id and
// grows on demand: id 5 on a table of three entries extends it to six. It stores the address of
// the set, so the set must stay where it is.
void TrackScene::Impl::register_scenery_roots(SceneryModelSet& set)
{
    std::vector<std::uint32_t> const ids = visibility.register_scenery(*set.source);
    for (std::size_t chunk = 0; chunk < ids.size(); ++chunk) {
        // This id means that the chunk has no root; using it as an index would ask for a gigantic
        // table.
        if (ids[chunk] == 0xFFFFFFFFu) {
            continue;
        }
        if (scenery_roots.size() <= ids[chunk]) {
            scenery_roots.resize(ids[chunk] + 1);
        }
        scenery_roots[ids[chunk]] = {&set, static_cast<std::uint32_t>(chunk)};
    }
}

// Registers each placed root node of a model and appends the matching entry to placed. The entry
// keeps the address of the model, which therefore must outlive the table. Value and flag are the
// same for all roots of one call; for rivals they carry the actor slot and the variant state.
void TrackScene::Impl::register_kind_roots(SceneModel const& model, SceneRootKind kind, std::int32_t value,
                                           std::uint8_t flag)
{
    std::vector<ModelContainer::Node> const& nodes = model.model.nodes;
    for (std::size_t n = 0; n < nodes.size(); ++n) {
        if (!placed_root_node(nodes[n])) {
            continue;
        }
        // Elements 12 to 14 of the node's matrix are its translation.
        std::array<float, 3> const at{nodes[n].matrix[12], nodes[n].matrix[13], nodes[n].matrix[14]};
        std::uint32_t const id =
            visibility.register_root(at, nodes[n].id_flags, kind == SceneRootKind::ghost ? 0 : 15);
        // Ids must run without gaps from 0, because an id is used as the index into placed. The
        // scenery chunks registered in between must not use up ids of this sequence, or this check
        // throws.
        if (id != placed.size()) {
            throw std::runtime_error("Scene visibility root registration order disagrees");
        }
        placed.push_back({&model, static_cast<std::uint32_t>(n), kind, value, flag});
        // If the car has several placed roots, the last one registered remains.
        if (kind == SceneRootKind::player) {
            player_root = id;
        }
    }
}

// Builds a model that is not a car: with car false the identity 0 is not used for a livery, and no
// lamps are made. The container is taken by value, so content passed in is copied and not altered.
std::unique_ptr<SceneModel> TrackScene::Impl::make_scenery_model(ModelContainer model,
                                                                 std::span<std::uint8_t const> palette) const
{
    return std::make_unique<SceneModel>(*textures, *meshes, std::move(model), palette, 0, false, false,
                                        false);
}

void TrackScene::Impl::make_scenery_models()
{
    std::uint32_t const track = content->selection.track;
    models[horizon] = make_scenery_model(content->horizon_sky, {});
    models[trees] = make_scenery_model(content->trees, {});
    models[fence] = make_scenery_model(content->fence, {});
    models[objects] = make_scenery_model(content->objects, {});
    // The cones are the one family that is adjusted for the track before the build.
    models[cones] = make_scenery_model(center_garage_door(prop_model(content->cones), track), {});
    models[posts] = make_scenery_model(prop_model(content->posts), {});
    models[signs] = make_scenery_model(prop_model(content->signs), {});
    models[flags] = make_scenery_model(prop_model(content->flags), {});
    HorizonContent const& horizon_content = content->horizon_content;
    // Only the two moving horizon models are decoded with the horizon palette; the others get an
    // empty one.
    models[moving] = make_scenery_model(horizon_content.moving_model, horizon_content.palette);
    models[rotorcraft] = make_scenery_model(horizon_content.rotorcraft_model, horizon_content.palette);
}

void TrackScene::Impl::make_scenery_sets()
{
    // Same family order as in register_visibility_roots, which walks both by one index; change the
    // two lists together.
    std::array<Terrain const*, scenery_set_count> const sources{
        &content->trees_meshes,   &content->fence_meshes,   &content->objects_meshes,
        &content->cones.prepared, &content->posts.prepared, &content->signs.prepared,
        &content->flags.prepared};
    for (std::size_t i = 0; i < scenery_set_count; ++i) {
        scenery_sets[i] = std::make_unique<SceneryModelSet>(*sources[i], *textures);
    }
}

// Role 0 decides whether the scene has a cockpit at all. Each role with nodes gets its model, and
// the pointer of an empty role stays null.
void TrackScene::Impl::make_cockpit(std::uint32_t car_id,
                                    std::array<ModelContainer, cockpit_role_count> const& cockpit_roles)
{
    if (!cockpit_roles[0].nodes.empty()) {
        cockpit.emplace(car_id, content->selection.resolved_weather);
    }
    for (std::size_t r = 0; r < cockpit_role_count; ++r) {
        if (!cockpit_roles[r].nodes.empty()) {
            cockpit_models[r] = make_scenery_model(cockpit_roles[r], {});
        }
    }
}

// Each group is optional: null images leave its textures unset. The lens needs both the caller's
// flag and images in the content.
void TrackScene::Impl::make_effect_textures(WeatherImages const* weather_images,
                                            SurfaceImages const* surface_images,
                                            EngineImages const* engine_images, bool lens)
{
    if (weather_images != nullptr) {
        weather_textures.emplace(*renderer, *weather_images);
    }
    if (surface_images != nullptr) {
        surface_textures.emplace(*renderer, *surface_images);
    }
    if (engine_images != nullptr) {
        engine_texture.emplace(*renderer, *engine_images);
    }
    if (lens && !content->lens_images.empty()) {
        lens_textures.emplace(*renderer, content->lens_images);
    }
}

void TrackScene::Impl::upload_scene_images()
{
    for (std::size_t i = 0; i < 2; ++i) {
        // An empty image is skipped and leaves its slot null.
        if (!content->scene_images[i].empty()) {
            images[i] = upload_image(*renderer, content->scene_images[i]);
        }
    }
}

void TrackScene::Impl::make_car_shadow()
{
    // Skipped only if both parts are missing; a single part still goes to make_car_shadow_image
    // rather than being passed over silently.
    if (!content->car_shadow_rgb.empty() || !content->car_shadow_alpha.empty()) {
        SurfacePtr const shadow = make_car_shadow_image(content->car_shadow_rgb, content->car_shadow_alpha);
        shadow_texture = gpu::upload_surface(*renderer, shadow.get(), false, false);
    }
}

// Replaces the upper 3 x 3 part of each listed cone's matrix by the identity, which drops any turn
// or scale but keeps the position in elements 12 to 14. Only the scene's own copy of the nodes
// changes. An instance naming a node outside the model throws through at().
void TrackScene::Impl::stand_cones_upright()
{
    std::vector<ModelContainer::Node>& cone_nodes = models[cones]->model.nodes;
    for (auto const& instance : content->cones.instances) {
        std::array<float, 16>& matrix = cone_nodes.at(instance.first).matrix;
        for (std::size_t r = 0; r < 3; ++r) {
            for (std::size_t c = 0; c < 3; ++c) {
                matrix[r * 4 + c] = r == c ? 1.0f : 0.0f;
            }
        }
    }
}

void TrackScene::Impl::register_visibility_roots()
{
    std::array<std::pair<std::size_t, SceneRootKind>, scenery_set_count> const families{
        {{trees, SceneRootKind::scenery},
         {fence, SceneRootKind::scenery},
         {objects, SceneRootKind::scenery},
         {cones, SceneRootKind::cones},
         {posts, SceneRootKind::posts},
         {signs, SceneRootKind::signs},
         {flags, SceneRootKind::flags}}};
    // Each family registers its chunks first and then the placed nodes of its model, so ids follow
    // this list and must be expected to change with it.
    for (std::size_t i = 0; i < scenery_set_count; ++i) {
        register_scenery_roots(*scenery_sets[i]);
        register_kind_roots(*models[families[i].first], families[i].second, 0, 0);
    }
    // The local car's model is registered twice, once as the player and once as the ghost, whether
    // or not a ghost takes part. Both sets of entries point to the same model.
    register_kind_roots(*models[local_car], SceneRootKind::player, 0, 0);
    register_kind_roots(*models[local_car], SceneRootKind::ghost, 0, 0);
}

// Gives each actor its identity and its rival roots, while the models are shared by identity:
// actors 2 and 5 both driving car 4 use one triple but have separate roots. The triple comes from
// the first actor listed with that identity; a different set given by a later one is not built.
void TrackScene::Impl::make_other_cars(std::span<ActorCar const> actors)
{
    std::uint32_t const detail = content->selection.detail;
    for (ActorCar const& actor : actors) {
        // Checked before any table is indexed, since actor_ids, actor_given and car_models are
        // accessed without bounds checks.
        if (actor.actor > 15 || actor.models == nullptr || actor.models->car_id > 10) {
            throw std::out_of_range("Scene actor slot or car identity is outside the scene tables");
        }
        std::uint32_t const id = actor.models->car_id;
        actor_ids[actor.actor] = id;
        actor_given[actor.actor] = true;
        CarModelTriple& triple = car_models[id];
        if (!triple[0]) {
            for (std::uint32_t i = 0; i < 3; ++i) {
                // Lamps are built for the first level only, and only at Mega detail.
                triple[i] = std::make_unique<SceneModel>(
                    *textures, *meshes, make_car_model_source(actor.models->models[i], id, detail, i),
                    std::span<std::uint8_t const>{}, id, true, is_mega(detail) && i == 0, false);
            }
        }
        // Roots come from the first level alone, so an actor does not get a second set of roots
        // for its other levels.
        register_kind_roots(*triple[0], SceneRootKind::rival, static_cast<std::int32_t>(actor.actor),
                            actor.variant_state);
    }
}

TrackScene::Impl::Impl(gpu::Renderer& renderer_in, TrackSceneContent const& content_in,
                       WeatherImages const* weather_images, SurfaceImages const* surface_images,
                       EngineImages const* engine_images, std::span<ActorCar const> actors,
                       CarModelSet const& car_set,
                       std::array<ModelContainer, cockpit_role_count> const& cockpit_roles, bool lens,
                       std::shared_ptr<ModelTextures> given_textures,
                       std::shared_ptr<ModelMeshes> given_meshes)
    : content(&content_in), renderer(&renderer_in), visibility(content_in.terrain), working(Terrain{})
{
    std::uint32_t const detail = content->selection.detail;
    std::uint32_t const track = content->selection.track;
    // Must precede prepare_model_textures, which reads it to place the local car among the actors.
    local_set = &car_set;
    // 1, 2: the caches.
    textures = ModelTextures::shared_for(*renderer, std::move(given_textures));
    // The name scope is opened on the cache before the first texture is acquired by name.
    names = ModelTextures::NameScope(textures);
    prepare_model_textures(actors);
    meshes = ModelMeshes::shared_for(*renderer, std::move(given_meshes));
    // 3, 4: terrain (visibility above).
    terrain = std::make_unique<TrackTerrain>(*renderer, content->terrain, is_mega(detail),
                                             is_mega(detail) ? std::optional<unsigned>(track) : std::nullopt,
                                             textures);
    // 5: the local car.
    std::uint32_t const level = uses_low_detail_cars(detail) ? 1 : 0;
    // At low car detail this is the second level of the set, and step 15 adds the first as
    // high_detail_car; otherwise the first level is used here and high_detail_car stays null.
    models[local_car] = std::make_unique<SceneModel>(
        *textures, *meshes, make_car_model_source(car_set.models[level], car_set.car_id, detail, level),
        std::span<std::uint8_t const>{}, car_set.car_id, true, is_mega(detail), false);
    // 6, 8: scenery models and sets.
    make_scenery_models();
    make_scenery_sets();
    // 9: the model lighting table.
    std::span<std::int16_t const, 4096> const table = model_lighting_table();
    // The table goes to the renderer and not into the scene, so it is not tied to the scene's
    // lifetime.
    renderer->upload_model_lighting(table.data(), table.size());
    // 10: grid lines.
    grid_lines = build_start_grid_lines(*content);
    // 11: cockpit.
    make_cockpit(car_set.car_id, cockpit_roles);
    // 12, 13: effect textures and the two scene images.
    make_effect_textures(weather_images, surface_images, engine_images, lens);
    upload_scene_images();
    // 14, 15: the local identity and the high-detail model of a low-detail local car.
    local_id = car_set.car_id;
    if (uses_low_detail_cars(detail)) {
        // Built from the plain container of the set, without make_car_model_source and without
        // lamps.
        high_detail_car =
            std::make_unique<SceneModel>(*textures, *meshes, car_set.models[0],
                                         std::span<std::uint8_t const>{}, car_set.car_id, true, false, false);
    }
    // 16: the car shadow.
    make_car_shadow();
    // 17: cones stand upright where they were laid, whatever turn the track gave them.
    stand_cones_upright();
    // 18: visibility roots.
    register_visibility_roots();
    // 19: the other cars.
    make_other_cars(actors);
    // 20: the two player-position roots.
    position_roots[0] = visibility.register_root({0, 0, 0}, 0, 15);
    position_roots[1] = visibility.register_root({0, 0, 0}, 0, 15);
}

// Settles the fallbacks before Impl is built, so that Impl works with references and needs no null
// checks for the car set and cockpit roles.
TrackScene::TrackScene(gpu::Renderer& renderer, TrackSceneContent const& content,
                       WeatherImages const* weather_images, SurfaceImages const* surface_images,
                       EngineImages const* engine_images, std::span<ActorCar const> actors,
                       CarModelSet const* car_models,
                       std::array<ModelContainer, cockpit_role_count> const* cockpit_models, bool lens,
                       std::shared_ptr<ModelTextures> textures, std::shared_ptr<ModelMeshes> meshes)
    : impl_(std::make_unique<Impl>(renderer, content, weather_images, surface_images, engine_images, actors,
                                   car_models != nullptr ? *car_models : content.car_models,
                                   cockpit_models != nullptr ? *cockpit_models : content.cockpit.roles, lens,
                                   std::move(textures), std::move(meshes)))
{
}

// Defined here because unique_ptr needs the complete Impl to destroy it, and the header only
// declares that type.
TrackScene::~TrackScene() = default;

// Hands out shared ownership, so a caller can keep the cache and pass it to the next scene on the
// same renderer.
std::shared_ptr<ModelTextures> TrackScene::model_textures() const
{
    return impl_->textures;
}

std::shared_ptr<ModelMeshes> TrackScene::model_meshes() const
{
    return impl_->meshes;
}

namespace {

// Compares addresses: a GPU texture made by one renderer cannot be used by another, so an
// equal-looking renderer is not enough.
void check_scene_renderer(ModelTextures const& textures, gpu::Renderer const& renderer)
{
    if (&textures.renderer() != &renderer) {
        throw std::runtime_error("Shared model textures require the same renderer");
    }
}

} // namespace

void TrackScene::set_player_car_name_texture(gpu::Renderer& renderer, SDL_Surface const* image)
{
    check_scene_renderer(*impl_->textures, renderer);
    // The slot is assigned only after the new texture has been made, so a throw leaves the old
    // name in place. The detail is passed on because it determines the expected image size.
    impl_->player_name = make_car_name_texture(renderer, image, impl_->content->selection.detail);
}

void TrackScene::set_ghost_car_name_texture(gpu::Renderer& renderer, SDL_Surface const* image)
{
    check_scene_renderer(*impl_->textures, renderer);
    impl_->ghost_name = make_car_name_texture(renderer, image, impl_->content->selection.detail);
}

void TrackScene::set_rival_car_name_texture(gpu::Renderer& renderer, unsigned actor, SDL_Surface const* image)
{
    check_scene_renderer(*impl_->textures, renderer);
    // The slot is looked up first, so a bad actor number throws before any image is uploaded.
    std::shared_ptr<SDL_GPUTexture>& slot = impl_->actor_names.at(actor);
    slot = make_car_name_texture(renderer, image, impl_->content->selection.detail);
}

void TrackScene::set_ghost_car_models(gpu::Renderer& renderer, CarModelSet const& set)
{
    check_scene_renderer(*impl_->textures, renderer);
    // Uses the scene's own caches, so textures and meshes the ghost has in common with other cars
    // can be shared.
    build_car_models(impl_->ghost_models, set, impl_->content->selection.detail, *impl_->textures,
                     *impl_->meshes);
}

} // namespace varn::scene
