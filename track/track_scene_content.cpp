/*
 * Gathers everything a track scene needs from the game archives into one TrackSceneContent. Track
 * archives are read strictly forwards through MemberSequence, so the order of the read calls is
 * the file layout, and an unwanted member must be skipped explicitly. The loader stores the
 * selection first, because the stages take track, detail, car and horizon from it. Later stages
 * build on earlier ones, and an exception from any stage leaves the caller without a partial
 * result.
 */
#include "track/track_scene_content.hpp"

#include "data/graphics_detail.hpp"
#include "data/kr3d.hpp"
#include "data/member_error.hpp"
#include "data/static_model.hpp"
#include "track/horizon_palette.hpp"
#include "track/lens_images.hpp"
#include "track/mega_scene.hpp"
#include "track/track_table.hpp"

#include <stdexcept>
#include <string>
#include <utility>

namespace varn::scene {
namespace {

// Reads one archive's members in order, wrapping every parse error with where the member lies.
class MemberSequence {
  public:
    MemberSequence(AssetStore const& assets, std::string path)
        : path_(std::move(path)), cursor_(assets.archive(path_))
    {
    }

    // Running out of members is an error here, not an end marker, since callers ask only for
    // members the layout promises. The text differs from the one in skip, which tells a failed
    // read from a failed skip.
    BfpMember next()
    {
        std::optional<BfpMember> member = cursor_.next();
        if (!member) {
            throw std::runtime_error("Scene archive ended inside the original resource sequence");
        }
        return *std::move(member);
    }

    // A count of 0 does nothing, which callers use when the wanted member is the next one.
    void skip(std::size_t count = 1)
    {
        for (std::size_t i = 0; i < count; ++i) {
            if (!cursor_.skip()) {
                throw std::runtime_error("Scene archive ended before the selected resource");
            }
        }
    }

    std::vector<std::uint8_t> copy()
    {
        auto const bytes = next().bytes();
        return {bytes.begin(), bytes.end()};
    }

    // Consumes one member and hands it to the reader through read_member, together with the
    // archive path for its error text. The member is consumed even when the reader throws.
    template <class Read> decltype(auto) parse(Read&& read)
    {
        BfpMember const member = next();
        return read_member(path_, member, std::forward<Read>(read));
    }

  private:
    // Must stay declared before cursor_: members are initialised in declaration order, and the
    // cursor is opened from path_ after the argument has been moved away.
    std::string path_;
    BfpCursor cursor_;
};

void read_keep(TrackSceneContent& content, AssetStore const& assets, std::string const& prefix)
{
    MemberSequence keep(assets, prefix + "keep.bfp");
    content.hpc_bytes = keep.copy();
    // These route points are provisional; read_free replaces them at detail 0..2, so it has to run
    // after this function.
    content.points_bytes = keep.copy();
    content.pits = keep.parse([](auto bytes) { return parse_pits(bytes); });
    content.sgrid = keep.parse([](auto bytes) { return parse_sgrid(bytes); });
}

// One member holds both the node container and its geometry; they are moved out into separate
// fields of the content.
void read_static(MemberSequence& free, ModelContainer& model, Terrain& meshes)
{
    StaticModel loaded = free.parse([](auto bytes) { return read_static_model(bytes); });
    model = std::move(loaded.model);
    meshes = std::move(loaded.geometry);
}

PropResources read_props(MemberSequence& free, PropKind kind)
{
    return free.parse([kind](auto bytes) { return PropResources(bytes, static_cast<std::uint32_t>(kind)); });
}

// Walks twelve members in order: points, terrain, trees, fence, cameras, three object variants,
// cones, posts, signs and flags. Each branch must consume as many members as its alternative, or
// every later read would land on the wrong one.
void read_free(TrackSceneContent& content, AssetStore const& assets, std::string const& prefix)
{
    std::uint32_t const detail = content.selection.detail;
    bool const garage_track = content.selection.track == 9;
    MemberSequence free(assets, prefix + "free.bfp");
    if (detail <= 2) {
        content.points_bytes = free.copy();
        content.points_from_free_archive = true;
    } else {
        free.skip();
    }
    content.terrain = free.parse([](auto bytes) { return read_terrain(bytes); });
    // Track 9 still has to step over this member; its tree fields keep their default values.
    if (garage_track) {
        free.skip();
    } else {
        read_static(free, content.trees, content.trees_meshes);
    }
    read_static(free, content.fence, content.fence_meshes);
    content.finish_cameras = free.parse([](auto bytes) { return parse_finish_cameras(bytes); });
    // The objects come in three variants: detail 3..4, 1..2 and 0.
    std::size_t const objects_variant = detail >= 3 ? 0 : detail >= 1 ? 1 : 2;
    // The skips before and after always add up to two, so the cones follow whichever variant was
    // read. Detail 1 skips one, reads the second and skips one; detail 0 skips two, reads the
    // third and skips none.
    free.skip(objects_variant);
    read_static(free, content.objects, content.objects_meshes);
    free.skip(2 - objects_variant);
    content.cones = read_props(free, PropKind::cones);
    if (garage_track) {
        free.skip(2);
    } else {
        content.posts = read_props(free, PropKind::posts);
        content.signs = read_props(free, PropKind::signs);
    }
    // The skip still demands that the flags member exists, so an archive cut short here fails at
    // detail 0 too.
    if (detail == 0) {
        free.skip();
    } else {
        content.flags = read_props(free, PropKind::flags);
    }
}

std::vector<std::uint8_t> member_copy(BfpArchive const& archive, std::size_t index)
{
    auto const bytes = archive.member(index).bytes();
    return {bytes.begin(), bytes.end()};
}

void read_car(TrackSceneContent& content, AssetStore const& assets, std::filesystem::path const& mega_root)
{
    // Outside the mega detail levels an empty path is passed, so the given root has no influence
    // on the car.
    std::filesystem::path const root =
        is_mega(content.selection.detail) ? mega_root : std::filesystem::path();
    // Adds the car number to the message. Only runtime errors are reworded; other exception types
    // pass through unchanged.
    try {
        content.car_models = load_car_model_set(assets, content.selection.car, root);
    } catch (std::runtime_error const& error) {
        throw std::runtime_error("data/allcars.bfp car " + std::to_string(content.selection.car) + ": " +
                                 error.what());
    }
}

void read_cockpit(TrackSceneContent& content, AssetStore const& assets,
                  std::filesystem::path const& mega_root)
{
    std::filesystem::path const root =
        is_mega(content.selection.detail) ? mega_root : std::filesystem::path();
    content.cockpit = CockpitContent(assets, content.selection.car, root, nullptr);
}

void read_images(TrackSceneContent& content, AssetStore const& assets)
{
    BfpArchive const low = assets.archive("data/lowimage.bfp");
    content.car_shadow_rgb = member_copy(low, 0);
    content.car_shadow_alpha = member_copy(low, 1);
    BfpArchive const images = assets.archive("data/image640.bfp");
    content.scene_images = {member_copy(images, 17), member_copy(images, 18)};
}

void read_horizon(TrackSceneContent& content, AssetStore const& assets, std::string const& prefix)
{
    MemberSequence horizon(assets, prefix + "hor.bfp");
    content.horizon_moving_bytes = horizon.copy();
    content.horizon_rotorcraft_bytes = horizon.copy();
    // Works from the two buffers just stored in the content, so both copies must come before this
    // call.
    content.horizon_content = load_horizon_content(content.horizon_moving_bytes,
                                                   content.horizon_rotorcraft_bytes, content.selection);
    complete_horizon_palette(content.horizon_content, assets);
    // Two members are already consumed, so skipping by the horizon number lands on member 2 +
    // horizon: horizon 3 reads member 5.
    horizon.skip(content.selection.horizon);
    content.horizon_sky = horizon.parse([](auto bytes) { return parse_kr3d(bytes); });
}

} // namespace

TrackSceneContent load_track_scene_content(AssetStore const& assets, ResolvedSceneSelection const& selection,
                                           std::filesystem::path const& mega_root)
{
    SceneSelection const& request = selection;
    // Resolves the request again before any archive is opened, offering the stored horizon as the
    // cloudy choice. A drawn sky of 1 or 2 therefore reproduces itself, while weather 5 with
    // horizon 2 resolves to horizon 4 and is refused.
    ResolvedSceneSelection const again = resolve_scene_selection(request, selection.horizon);
    if (again.resolved_weather != selection.resolved_weather || again.horizon != selection.horizon) {
        throw std::runtime_error("Scene setup does not match its original resolved weather/horizon");
    }
    TrackSceneContent content;
    // Must precede the readers, which look up detail, track, car and horizon in the content rather
    // than in a parameter.
    content.selection = selection;
    std::string const prefix(track_table_entry(selection.track).archive_prefix);
    read_keep(content, assets, prefix);
    read_free(content, assets, prefix);
    read_car(content, assets, mega_root);
    read_cockpit(content, assets, mega_root);
    read_images(content, assets);
    read_horizon(content, assets, prefix);
    content.lens_images = load_lens_images(assets, selection);
    // Runs last because it is given the whole content, after every other stage has filled its
    // fields.
    apply_mega_scene(content, mega_root);
    return content;
}

} // namespace varn::scene
