// The track loader over the sample track 0, and its errors over broken copies of it.
#include "data/graphics_detail.hpp"
#include "data/kr3d.hpp"
#include "data/static_model.hpp"
#include "tests/support/bfp_writer.hpp"
#include "tests/support/bmp_writer.hpp"
#include "tests/support/bundled_store.hpp"
#include "tests/support/cockpit_writer.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/kr3d_writer.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/model_compare.hpp"
#include "tests/support/temp_dir.hpp"
#include "track/horizon_palette.hpp"
#include "track/track_scene_content.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace varn::scene {
namespace {

using test::Bytes;

// Returns an owned copy, so a test can cut or change the bytes without touching the archive.
Bytes bytes_of(BfpArchive const& archive, std::size_t index)
{
    auto const bytes = archive.member(index).bytes();
    return {bytes.begin(), bytes.end()};
}

// Copies the members in index order, which matters because the loader finds its resources by
// position.
std::vector<Bytes> members_of(BfpArchive const& archive)
{
    std::vector<Bytes> members;
    for (std::size_t i = 0; i < archive.size(); ++i) {
        members.push_back(bytes_of(archive, i));
    }
    return members;
}

// A minimal model with one node whose id_flags is 1000 + mark, so a loaded model reveals which
// archive member it came from.
Bytes marked_model(std::uint32_t mark)
{
    test::Kr3dSpec spec;
    spec.nodes = {{.id_flags = 1000 + mark}};
    return test::write_kr3d(spec);
}

// Track and car keep their defaults, which the loading tests rely on being 0. Weather 0 takes the
// track's usual weather, 2 for this track.
ResolvedSceneSelection track0(std::uint32_t detail, std::uint32_t weather = 0)
{
    SceneSelection selection;
    selection.detail = detail;
    selection.weather = weather;
    return resolve_scene_selection(selection);
}

// A game-data root made of the sample track's archives and our own car and image archives, so that
// any archive can be broken before loading.
class TrackSceneLoader : public test::BundledStore {
  protected:
    void SetUp() override
    {
        BundledStore::SetUp();
        // Without this check a failed base set-up would go on to read archives from the store.
        if (HasFatalFailure()) {
            return;
        }
        for (char const* name : {"data/donlkeep.bfp", "data/donlfree.bfp", "data/donlhor.bfp"}) {
            write(name, members_of(store->archive(name)));
        }
        // Model i carries mark i, so the member index can be read back from a loaded car.
        std::vector<Bytes> cars;
        for (std::uint32_t i = 0; i < 34; ++i) {
            cars.push_back(marked_model(i));
        }
        write("data/allcars.bfp", cars);
        write("data/honddasx.bfp", test::cockpit_role_models());
        // The two members differ in length and fill, so exchanging the shadow's colour and alpha
        // would be noticed.
        write("data/lowimage.bfp", {Bytes(5, 1), Bytes(6, 2)});
        std::vector<Bytes> images;
        // Image m has 3 + m % 5 bytes of value m. Image 17 is therefore five bytes of 17 and image
        // 18 six bytes of 18, which tells neighbours apart by size and content.
        for (std::uint8_t m = 0; m < 47; ++m) {
            images.push_back(Bytes(3 + m % 5, m));
        }
        write("data/image640.bfp", images);
    }

    // Replaces the whole archive file, so a test breaks one by reading its members, changing the
    // list and writing it back.
    void write(std::string const& name, std::vector<Bytes> const& members)
    {
        test::write_bytes(root / name, test::write_bfp(members));
    }

    std::vector<Bytes> members(std::string const& name) const
    {
        return members_of(AssetStore(root.path(), {}).archive(name));
    }

    // Opens a new store for each call, so archives rewritten since the last call are read afresh.
    // The empty last argument means that no mega scenery directory is given.
    std::string load_error(ResolvedSceneSelection const& selection) const
    {
        AssetStore const assets(root.path(), {});
        return test::error_text([&] { load_track_scene_content(assets, selection, {}); });
    }

    test::TempDir root;
};

TEST_F(TrackSceneLoader, LoadsTheWholeSampleTrackAtEveryDetail)
{
    AssetStore const assets(root.path(), {});
    BfpArchive const keep = assets.archive("data/donlkeep.bfp");
    BfpArchive const free = assets.archive("data/donlfree.bfp");
    BfpArchive const horizon = assets.archive("data/donlhor.bfp");
    // An empty directory is passed at detail 4 and must load without a log line: absent mega
    // scenery is no error.
    test::TempDir const empty_mega;
    for (std::uint32_t detail = 0; detail <= 4; ++detail) {
        SCOPED_TRACE(detail);
        ResolvedSceneSelection const selection = track0(detail);
        test::LogCapture const log;
        TrackSceneContent const content = load_track_scene_content(
            assets, selection, is_mega(detail) ? empty_mega.path() : std::filesystem::path());
        EXPECT_EQ(log.text(), "");
        EXPECT_EQ(content.selection.detail, detail);
        EXPECT_EQ(content.hpc_bytes, bytes_of(keep, 0));
        // Details 0 to 2 take the route points from member 0 of the free archive, details 3 and 4
        // from member 1 of the keep archive. The flag is checked too, because the bytes of the two
        // copies agree and could not show the source.
        bool const low = detail <= 2;
        EXPECT_EQ(content.points_from_free_archive, low);
        EXPECT_EQ(content.points_bytes, low ? bytes_of(free, 0) : bytes_of(keep, 1));
        EXPECT_EQ(content.pits.segments.size(), parse_pits(keep.member(2).bytes()).segments.size());
        EXPECT_EQ(content.sgrid[5].x1, parse_sgrid(keep.member(3).bytes())[5].x1);
        EXPECT_FALSE(content.terrain.chunks.empty());
        EXPECT_TRUE(test::same_model(content.trees, read_static_model(free.member(2).bytes()).model));
        EXPECT_TRUE(test::same_model(content.fence, read_static_model(free.member(3).bytes()).model));
        EXPECT_EQ(content.finish_cameras, parse_finish_cameras(free.member(4).bytes()));
        // Details 3 and 4 share member 5, details 1 and 2 share member 6, and detail 0 uses member
        // 7.
        std::size_t const objects_member = detail >= 3 ? 5 : detail >= 1 ? 6 : 7;
        StaticModel const objects = read_static_model(free.member(objects_member).bytes());
        EXPECT_TRUE(test::same_model(content.objects, objects.model));
        EXPECT_EQ(content.objects_meshes.chunks.size(), objects.geometry.chunks.size());
        EXPECT_FALSE(content.cones.instances.empty());
        EXPECT_FALSE(content.posts.instances.empty());
        EXPECT_FALSE(content.signs.instances.empty());
        // Detail 0 is the one level that loads no flags, though their member must still be
        // present.
        EXPECT_EQ(content.flags.instances.empty(), detail == 0);
        // Car 0 is the triple at members 1..3.
        for (std::size_t level = 0; level < 3; ++level) {
            ASSERT_EQ(content.car_models.models[level].nodes.size(), 1u);
            // Level 0 is member 1 with mark 1, hence 1001; levels 1 and 2 give 1002 and 1003.
            EXPECT_EQ(content.car_models.models[level].nodes[0].id_flags, 1001u + level);
        }
        EXPECT_EQ(content.car_shadow_rgb, Bytes(5, 1));
        EXPECT_EQ(content.car_shadow_alpha, Bytes(6, 2));
        EXPECT_EQ(content.scene_images[0], Bytes(3 + 17 % 5, 17));
        EXPECT_EQ(content.scene_images[1], Bytes(3 + 18 % 5, 18));
        EXPECT_EQ(content.horizon_moving_bytes, bytes_of(horizon, 0));
        EXPECT_EQ(content.horizon_rotorcraft_bytes, bytes_of(horizon, 1));
        EXPECT_EQ(content.horizon_content.selection.horizon, selection.horizon);
        // The palette is filled in just when a horizon texture lacks a complete one, so empty
        // means that none of the sample's needed it.
        EXPECT_TRUE(content.horizon_content.palette.empty());
        EXPECT_TRUE(
            test::same_model(content.horizon_sky, parse_kr3d(horizon.member(2 + selection.horizon).bytes())));
        EXPECT_TRUE(content.lens_images.empty()); // the usual weather of track 0 is cloudy
    }
}

TEST_F(TrackSceneLoader, ReadsTheSkyOfTheResolvedHorizonAndTheLensImagesWhenSunny)
{
    AssetStore const assets(root.path(), {});
    BfpArchive const horizon = assets.archive("data/donlhor.bfp");
    for (std::uint32_t weather : {1u, 3u, 5u}) {
        SCOPED_TRACE(weather);
        ResolvedSceneSelection const selection = track0(3, weather);
        TrackSceneContent const content = load_track_scene_content(assets, selection, {});
        // The sky of horizon h is member 2 + h, after the moving and rotorcraft models. Weather 5
        // gives horizon 4 and so member 6.
        EXPECT_TRUE(
            test::same_model(content.horizon_sky, parse_kr3d(horizon.member(2 + selection.horizon).bytes())));
        // The seven lens images belong to weather 1 and must not be loaded for the two other
        // weathers tried.
        EXPECT_EQ(content.lens_images.size(), weather == 1 ? 7u : 0u);
    }
}

TEST_F(TrackSceneLoader, RunsTheMegaScenePassOnlyAtDetailFour)
{
    AssetStore const assets(root.path(), {});
    test::TempDir const mega;
    for (char const* family : {"fence", "horizon", "moving"}) {
        // Twelve zero bytes are as long as a GLB header but lack its magic, so these files are
        // found and then refused.
        test::write_bytes(mega / "scene" / "track-0" / (std::string(family) + ".glb"), Bytes(12, 0));
    }
    for (std::uint32_t detail : {3u, 4u}) {
        SCOPED_TRACE(detail);
        test::LogCapture const log;
        TrackSceneContent const content = load_track_scene_content(assets, track0(detail), mega.path());
        std::string const text = log.text();
        std::size_t refusals = 0;
        // Each search resumes one character past the last match; without that step it would find
        // the same message for ever.
        for (std::size_t at = 0; (at = text.find("Mega scenery unavailable: ", at)) != std::string::npos;
             ++at) {
            ++refusals;
        }
        // One refusal for each of the three files at detail 4. At detail 3 the directory is passed
        // as well but must not be used.
        EXPECT_EQ(refusals, is_mega(detail) ? 3u : 0u) << text;
        // The colon and space matter: "Mega scenery unavailable: " does not contain this text, so
        // the refusals counted above cannot trip the check.
        EXPECT_EQ(text.find("Mega scene: "), std::string::npos) << text;
        // Refused mega scenery leaves the fence from the free archive in place.
        EXPECT_TRUE(test::same_model(
            content.fence, read_static_model(assets.archive("data/donlfree.bfp").member(3).bytes()).model));
    }
}

TEST_F(TrackSceneLoader, TheGarageTrackSkipsTreesPostsAndSignsButNeedsTheirMembers)
{
    // Track 9 uses the prefix "data/land", so the sample's archives are copied under that name.
    for (char const* part : {"keep", "free", "hor"}) {
        write(std::string("data/land") + part + ".bfp", members(std::string("data/donl") + part + ".bfp"));
    }
    SceneSelection request;
    request.track = 9;
    request.detail = 3;
    // Weather 4 would normally choose horizon 3, but track 9 resolves to horizon 0, which is why
    // the sky below is member 2.
    request.weather = 4;
    ResolvedSceneSelection const selection = resolve_scene_selection(request);
    AssetStore const assets(root.path(), {});
    TrackSceneContent const content = load_track_scene_content(assets, selection, {});
    EXPECT_TRUE(content.trees.nodes.empty());
    EXPECT_TRUE(content.trees_meshes.chunks.empty());
    EXPECT_TRUE(content.posts.instances.empty());
    EXPECT_TRUE(content.signs.instances.empty());
    EXPECT_FALSE(content.fence.nodes.empty());
    EXPECT_FALSE(content.cones.instances.empty());
    EXPECT_FALSE(content.flags.instances.empty());
    BfpArchive const horizon = assets.archive("data/landhor.bfp");
    EXPECT_TRUE(test::same_model(content.horizon_sky, parse_kr3d(horizon.member(2).bytes())));

    // The skipped members must still be there: without the flags the sequence ends early.
    std::vector<Bytes> free = members("data/landfree.bfp");
    // Members 0 to 9 remain, so the signs at 10 go along with the flags at 11. Stepping over the
    // absent signs already fails, although this track does not use them.
    free.resize(10);
    write("data/landfree.bfp", free);
    EXPECT_EQ(load_error(selection), "Scene archive ended before the selected resource");
}

TEST_F(TrackSceneLoader, NamesTheBrokenMemberOrTheShortArchive)
{
    std::vector<Bytes> keep = members("data/donlkeep.bfp");
    Bytes const pits = keep[2];
    // Seven bytes hold the 4-byte pit header but no complete 64-byte record, so the parser's own
    // error is expected after the archive name and member index.
    keep[2].resize(7);
    write("data/donlkeep.bfp", keep);
    // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
    // rest of the message open.
    EXPECT_EQ(load_error(track0(4)).rfind("data/donlkeep.bfp member 2: PITS: ", 0), 0u)
        << load_error(track0(4));
    keep[2] = pits;
    // With the pits repaired, removing the fourth member makes the grid the first resource that
    // cannot be read.
    keep.resize(3);
    write("data/donlkeep.bfp", keep);
    EXPECT_EQ(load_error(track0(4)), "Scene archive ended inside the original resource sequence");
    // The keep archive is restored so that the errors below can come only from the free archive.
    write("data/donlkeep.bfp", members_of(store->archive("data/donlkeep.bfp")));

    std::vector<Bytes> free = members("data/donlfree.bfp");
    Bytes const cones = free[8];
    free[8] = Bytes(3, 0);
    write("data/donlfree.bfp", free);
    EXPECT_EQ(load_error(track0(4)), "data/donlfree.bfp member 8: Props: truncated original field");
    free[8] = cones;
    free.resize(11); // no flags member
    write("data/donlfree.bfp", free);
    // Detail 1 reads the flags and fails at the end of the archive; detail 0 merely steps over
    // them and fails with the other message.
    EXPECT_EQ(load_error(track0(1)), "Scene archive ended inside the original resource sequence");
    EXPECT_EQ(load_error(track0(0)), "Scene archive ended before the selected resource");
    write("data/donlfree.bfp", members_of(store->archive("data/donlfree.bfp")));

    // Car 0 needs members 1 to 3 and just member 1 is left, so the triple is cut after its first
    // model.
    write("data/allcars.bfp", {marked_model(0), marked_model(1)});
    EXPECT_EQ(load_error(track0(2)),
              "data/allcars.bfp car 0: Car archive ended inside the selected model triple");
}

TEST_F(TrackSceneLoader, HorizonFourNeedsSevenHorizonMembers)
{
    // Weather 5 resolves to horizon 4, whose sky is member 6, the seventh in the archive.
    ResolvedSceneSelection const selection = track0(3, 5);
    ASSERT_EQ(selection.horizon, 4u);
    std::vector<Bytes> horizon = members("data/donlhor.bfp");
    // Six members end exactly where the sky should be read, which counts as ending inside the
    // sequence. With five, as below, the archive ends while the loader is still stepping towards
    // it, which gives the other message.
    horizon.resize(6);
    write("data/donlhor.bfp", horizon);
    EXPECT_EQ(load_error(selection), "Scene archive ended inside the original resource sequence");
    horizon.resize(5);
    write("data/donlhor.bfp", horizon);
    EXPECT_EQ(load_error(selection), "Scene archive ended before the selected resource");
}

TEST(TrackSceneSelection, AChangedHorizonFailsBeforeAnyArchiveIsOpened)
{
    // The directory holds no archives, so opening one would give a different error. The expected
    // message therefore proves that the selection is checked first.
    test::TempDir const empty;
    AssetStore const assets(empty.path(), {});
    SceneSelection request;
    request.track = 2;
    request.weather = 2;
    ResolvedSceneSelection selection = resolve_scene_selection(request);
    // Track 2 has the fixed cloudy horizon 2, so 1 cannot result from this request. The loader
    // must notice the changed field instead of loading another sky.
    selection.horizon = 1;
    EXPECT_EQ(test::error_text([&] { load_track_scene_content(assets, selection, {}); }),
              "Scene setup does not match its original resolved weather/horizon");
}

// A horizon whose moving model carries `textures`.
HorizonContent horizon_with(std::vector<ModelContainer::Texture> textures)
{
    HorizonContent horizon;
    horizon.moving_model.textures = std::move(textures);
    return horizon;
}

// Builds a 4 by 4 texture of 8-bit pixels, all with index 3. The colours argument sets how many
// palette entries it declares: 256 counts as complete, 255 as incomplete.
ModelContainer::Texture bmp(std::string name, std::vector<std::uint8_t> const& palette, int colours)
{
    return {std::move(name), test::make_bmp8(4, 4, palette, colours, std::vector<std::uint8_t>(16, 3)),
            false};
}

TEST(HorizonPalette, CompletesFromTheDonorAndChecksTheIncompleteTextures)
{
    test::TempDir const empty;
    AssetStore const no_data(empty.path(), {});
    std::vector<std::uint8_t> const palette = test::make_shared_palette(7);

    // Nothing needs a palette: nothing is opened (the store has no data at all).
    HorizonContent complete = horizon_with({bmp("SKY", palette, 256)});
    complete_horizon_palette(complete, no_data);
    EXPECT_TRUE(complete.palette.empty());

    // A donor in the moving model.
    HorizonContent horizon = horizon_with({bmp("PSP1", palette, 256)});
    // The incomplete texture sits in the rotorcraft model and the donor in the moving model, so
    // both models have to be searched. The store without data shows that a donor of its own spares
    // the horizon from opening an archive.
    horizon.rotorcraft_model.textures = {bmp("HELI", palette, 255)};
    complete_horizon_palette(horizon, no_data);
    EXPECT_EQ(horizon.palette, palette);

    // One palette byte differs from the donor's.
    std::vector<std::uint8_t> other = palette;
    // BMP palette entries take four bytes, so this flips one bit in the second byte of entry 100.
    // That is among the 255 entries the incomplete texture declares, so it must be compared.
    other[4 * 100 + 1] ^= 1;
    HorizonContent mismatch = horizon_with({bmp("PSP1", palette, 256), bmp("TREE", other, 255)});
    EXPECT_EQ(test::error_text([&] { complete_horizon_palette(mismatch, no_data); }),
              "Scene: incomplete HOR palette does not match the original complete palette");

    // A donor that is itself incomplete.
    HorizonContent bad_donor = horizon_with({bmp("PSP1", palette, 255)});
    EXPECT_EQ(test::error_text([&] { complete_horizon_palette(bad_donor, no_data); }),
              "Scene: original PSP1 donor requires a complete 256-entry BMP palette");

    // Without a donor of its own, the first circuit's horizon is opened.
    HorizonContent no_donor = horizon_with({bmp("TREE", palette, 255)});
    // The empty store turns the search for a donor into an error that names the asset, so just the
    // start of the text is compared.
    EXPECT_EQ(
        test::error_text([&] { complete_horizon_palette(no_donor, no_data); }).rfind("Asset not found: ", 0),
        0u);
    test::TempDir const root;
    test::Kr3dSpec spec;
    spec.nodes = {{.id_flags = 1}};
    // This texture has a complete palette but another name, so it must not be taken as the donor.
    spec.textures = {{"PSP2", test::make_bmp8(4, 4, palette, 256, std::vector<std::uint8_t>(16, 0))}};
    test::write_bytes(root / "data/donlhor.bfp", test::write_bfp(std::vector<Bytes>{test::write_kr3d(spec)}));
    AssetStore const first_track(root.path(), {});
    EXPECT_EQ(test::error_text([&] { complete_horizon_palette(no_donor, first_track); }),
              "Scene: original first circuit's PSP1 palette donor is missing");
    spec.textures[0].name = "PSP1";
    test::write_bytes(root / "data/donlhor.bfp", test::write_bfp(std::vector<Bytes>{test::write_kr3d(spec)}));
    // Opened after the file was rewritten, so it reads the archive with the renamed texture.
    AssetStore const with_donor(root.path(), {});
    // The same horizon has failed twice by now; once a donor can be found it must still be
    // completed normally.
    complete_horizon_palette(no_donor, with_donor);
    EXPECT_EQ(no_donor.palette, palette);
}

} // namespace
} // namespace varn::scene
