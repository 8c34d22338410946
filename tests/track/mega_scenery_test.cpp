/*
 * Checks how scenery models are swapped for upgraded GLB files, and how their textures are swapped
 * for WebP images named by checksum. A Track gives each test a temporary scene folder and a pass,
 * which carries the family counter and the image cache from call to call. Tests write files, apply
 * one or more families, then look at the model, the prepared meshes, the counters and the log. A
 * file is accepted only if its structure matches the game's model; otherwise the geometry stays
 * and one line is logged. Props and horizon models are tested through their own entry points.
 */
#include "data/bmp_palette.hpp"
#include "data/crc32.hpp"
#include "data/utf8_path.hpp"
#include "tests/support/bmp_writer.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/glb_writer.hpp"
#include "tests/support/kr3d_writer.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/model_compare.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/webp_writer.hpp"
#include "track/mega_scenery.hpp"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace varn::scene {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Matrix = std::array<float, 16>;

constexpr char const* structure_error =
    "Mega scenery must retain original nodes, transforms, IDs, variants, mesh names and texture prefix";

// Builds a column-major matrix: elements 12 to 14 hold the translation, and the scale applies to x
// alone. The uneven scale makes a wrong or missing matrix visible in positions and normals.
Matrix placed(float x, float y, float z, float scale = 1.0f)
{
    return {scale, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
}

// Four equal pixels with the shared palette. A different pixel value gives different bytes, and so
// a different checksum and image file name.
Bytes game_bmp(std::uint8_t pixel)
{
    return test::make_bmp8(2, 2, test::make_shared_palette(), 256, Bytes(4, pixel));
}

// One face over three vertices, each written as position, normal, then u and v. Only the first
// vertex takes the given u and v. The third has its normal along x, so a matrix that scales x also
// changes the normal's length.
ModelContainer::Mesh triangle(std::string name, float u = 0.5f, float v = 0.5f)
{
    ModelContainer::Mesh mesh{
        std::move(name),
        {{0, 0, 0, 0, 1, 0, u, v}, {1, 0, 0, 0, 1, 0, 0.5f, 0.5f}, {0, 0, 1, 1, 0, 0, 0.5f, 0.5f}},
        {},
        {}};
    mesh.faces = {{{0, 1, 2}, 0, {255, 255, 255, 255}, 0}};
    return mesh;
}

// The game's family: a scaled root with a child, then a second root; textures are the game's BMPs.
ModelContainer game_model()
{
    ModelContainer model;
    // Each node lists its parent, matrix, id value and mesh variants. Node 1 hangs below node 0
    // and shows mesh 1, BUSH; node 2 is a root showing mesh 0, TREE.
    model.nodes = {{-1, placed(10, 0, 5, 2), 0x20000000u, {0}},
                   {0, placed(1, 0, 0), 7, {1, 0xFFFF}},
                   {-1, placed(0, 3, 0), 9, {0}}};
    model.meshes = {triangle("TREE"), triangle("BUSH")};
    model.textures = {{"BARK", game_bmp(1), false}, {"LEAF", game_bmp(2), false}};
    model.trailing_zero = true;
    return model;
}

// The upgraded file's model: the same structure with new geometry and WebP images, one added.
ModelContainer upgraded_model()
{
    ModelContainer model = game_model();
    // BUSH gets texture coordinates outside 0 to 1, and the next line raises one vertex to y = 4.
    // The tests tell new geometry from old by these values.
    model.meshes = {triangle("TREE"), triangle("BUSH", 1.2f, -0.5f)};
    model.meshes[1].vertices[1].y = 4;
    // The first two names repeat the game's in the same order, because face texture numbers must
    // keep their meaning. MOSS may follow since extra textures at the end are allowed.
    model.textures = {{"BARK", test::encode_webp(2, 2, {1, 1, 1, 255}), true},
                      {"LEAF", test::encode_webp(2, 2, {2, 2, 2, 255}), true},
                      {"MOSS", test::encode_webp(1, 1, {3, 3, 3, 255}), true}};
    model.trailing_zero = false;
    return model;
}

// Prepared meshes as the static reader leaves them: one chunk per placed mesh.
Terrain game_prepared(ModelContainer const& model)
{
    Terrain prepared;
    TerrainChunk child;
    // Node 1 with variant 0 leads to mesh 1, BUSH. A rebuild has to follow this link again in the
    // upgraded model, so node and variant must stay valid for it.
    child.node = 1;
    child.variant = 0;
    // Arbitrary values that no mesh contains: they show that a rebuild keeps the chunk's own x and
    // z.
    child.x = 123;
    child.z = 456;
    child.name = "BUSH";
    child.vertices = model.meshes[1].vertices;
    child.faces = model.meshes[1].faces;
    // A flag of 1 differs from what the rebuild produces, so it shows whether the chunk was
    // rebuilt.
    child.face_flags = {1};
    TerrainChunk second = child;
    second.node = 2;
    second.name = "TREE";
    prepared.chunks = {child, second};
    prepared.textures = model.textures;
    return prepared;
}

// A temporary scene folder for track 3 with a running pass. The pass is initialised from root, so
// root must stay declared first. Tests add files after the pass has started, which means apply has
// to look for them when it is called.
struct Track {
    test::TempDir root;
    MegaScenePass pass = start_mega_scene_pass(root.path(), 3);

    fs::path family_file(std::string const& family) const
    {
        return root / "scene" / "track-3" / (family + ".glb");
    }
    void put_family(std::string const& family, ModelContainer const& model) const
    {
        Bytes const bytes = test::glb_file(test::glb_document(model));
        test::write_file(family_file(family), std::string(bytes.begin(), bytes.end()));
    }
    // Stores an image under the checksum of the game texture it replaces. It goes into the scene
    // folder itself, not the track's, because these images are not tied to one track or family.
    void put_image(Bytes const& original, Bytes const& image) const
    {
        test::write_file(root / "scene" / mega_texture_file_name(crc32(original)),
                         std::string(image.begin(), image.end()));
    }
};

TEST(MegaScenery, AcceptedFamilyReplacesModelAndRebuildsPreparedMeshes)
{
    Track track;
    ModelContainer const upgraded = upgraded_model();
    track.put_family("trees", upgraded);
    ModelContainer model = game_model();
    Terrain prepared = game_prepared(model);

    test::LogCapture log;
    apply_mega_scenery_family(track.pass, model, &prepared, "trees", {});

    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(track.pass.families, 1u);
    // The model takes the file's data unchanged, including u = 1.2; only the prepared copy below
    // is adjusted.
    EXPECT_TRUE(test::same_model(model, upgraded));
    ASSERT_EQ(prepared.chunks.size(), 2u);
    TerrainChunk const& child = prepared.chunks[0];
    EXPECT_EQ(child.node, 1u);
    EXPECT_EQ(child.x, 123);
    EXPECT_EQ(child.z, 456);
    EXPECT_EQ(child.name, "BUSH");
    EXPECT_EQ(child.face_flags, Bytes{0});
    ASSERT_EQ(child.vertices.size(), 3u);
    // Placed by the root's matrix (x scaled by 2, moved by 10, 0, 5), not the child's own.
    ModelContainer::Vertex const& first = child.vertices[0];
    // The first vertex is the origin, so it lands on the root's translation. Using the child's
    // offset of 1 as well would give x = 12. Its u of 1.2 is limited to 0.99 and its v of -0.5 to
    // 0.02.
    EXPECT_EQ((std::array{first.x, first.y, first.z, first.u, first.v}),
              (std::array{10.0f, 0.0f, 5.0f, 0.99f, 0.02f}));
    ModelContainer::Vertex const& second = child.vertices[1];
    // The source vertex is (1, 4, 0): x becomes 1 * 2 + 10 = 12, y stays 4 and z becomes 0 + 5.
    EXPECT_EQ((std::array{second.x, second.y, second.z}), (std::array{12.0f, 4.0f, 5.0f}));
    ModelContainer::Vertex const& third = child.vertices[2];
    EXPECT_EQ((std::array{third.nx, third.ny, third.nz}), (std::array{2.0f, 0.0f, 0.0f}))
        << "not renormalised";
    EXPECT_EQ(prepared.chunks[1].name, "TREE");
    // Node 2 is a root of its own, so its chunk is placed by its own matrix, which lifts it by 3.
    EXPECT_EQ(prepared.chunks[1].vertices[0].y, 3.0f);
    ASSERT_EQ(prepared.textures.size(), 3u);
    EXPECT_EQ(prepared.textures[2].bytes, upgraded.textures[2].bytes);
}

TEST(MegaScenery, DifferentStructureOrTransformKeepsTheGameModel)
{
    struct Case {
        char const* what;
        std::function<void(ModelContainer&)> spoil;
    };
    std::vector<Case> const cases{
        {"textures reordered", [](ModelContainer& m) { std::swap(m.textures[0], m.textures[1]); }},
        {"texture missing", [](ModelContainer& m) { m.textures.pop_back(), m.textures.pop_back(); }},
        {"node added", [](ModelContainer& m) { m.nodes.push_back(m.nodes[2]); }},
        {"parent", [](ModelContainer& m) { m.nodes[2].parent = 0; }},
        {"node value", [](ModelContainer& m) { m.nodes[1].id_flags = 8; }},
        {"variants", [](ModelContainer& m) { m.nodes[1].variants = {1}; }},
        {"mesh name", [](ModelContainer& m) { m.meshes[1].name = "BUSH2"; }},
        {"translation one float step off",
         [](ModelContainer& m) { m.nodes[2].matrix[13] = std::nextafter(3.0f, 4.0f); }},
    };
    for (Case const& c : cases) {
        // A new folder and pass for each case, so that the family counter starts at zero.
        Track track;
        ModelContainer upgraded = upgraded_model();
        c.spoil(upgraded);
        track.put_family("fence", upgraded);
        ModelContainer model = game_model();
        Terrain prepared = game_prepared(model);

        test::LogCapture log;
        apply_mega_scenery_family(track.pass, model, &prepared, "fence", {});

        EXPECT_EQ(log.text(), "Mega scenery unavailable: " + display_path(track.family_file("fence")) + ": " +
                                  structure_error + "; using original geometry\n")
            << c.what;
        EXPECT_EQ(track.pass.families, 0u) << c.what;
        EXPECT_TRUE(test::same_model(model, game_model())) << c.what;
        // Neither the model nor the prepared chunk may be half changed: the old u and the old flag
        // are both still there.
        EXPECT_EQ(prepared.chunks[0].vertices[0].u, 0.5f) << c.what;
        EXPECT_EQ(prepared.chunks[0].face_flags, Bytes{1}) << c.what;
    }
}

TEST(MegaScenery, BrokenFileIsLoggedWithTheLoadersMessage)
{
    Track track;
    test::write_file(track.family_file("objects"), "not a GLB file at all");
    ModelContainer model = game_model();
    test::LogCapture log;
    // A null pointer is accepted for families without prepared meshes. Only the start of the
    // message is compared, since the text after "GLB: " comes from the loader.
    apply_mega_scenery_family(track.pass, model, nullptr, "objects", {});
    std::string const prefix =
        "Mega scenery unavailable: " + display_path(track.family_file("objects")) + ": GLB: ";
    EXPECT_EQ(log.text().rfind(prefix, 0), 0u) << log.text();
    EXPECT_TRUE(test::same_model(model, game_model()));
}

TEST(MegaScenery, MissingFileOrAbsentFamilyIsSilent)
{
    Track track;
    track.put_family("trees", upgraded_model());
    ModelContainer absent; // the family is not on this track
    ModelContainer model = game_model();
    test::LogCapture log;
    // The file for trees exists, but a model without nodes must stay empty and not be filled from
    // it.
    apply_mega_scenery_family(track.pass, absent, nullptr, "trees", {});
    apply_mega_scenery_family(track.pass, model, nullptr, "posts", {});
    EXPECT_TRUE(absent.nodes.empty());
    EXPECT_TRUE(test::same_model(model, game_model()));
    EXPECT_EQ(track.pass.families, 0u);
    EXPECT_EQ(log.text(), "");
    write_mega_scene_summary(track.pass);
    EXPECT_EQ(log.text(), "") << "nothing accepted, nothing loaded";
}

TEST(MegaScenery, ImageNamedByChecksumWinsOverTheFilesOwnImage)
{
    Track track;
    ModelContainer model = game_model();
    Bytes const image = test::encode_webp(2, 1, {7, 7, 7, 255});
    // The LEAF texture now has two upgrades, this image and the one inside the GLB file. The image
    // is keyed by the game's BMP bytes, not by those in the upgraded file.
    track.put_image(model.textures[1].bytes, image);
    // The same game texture in the prepared meshes counts once.
    track.put_family("signs", upgraded_model());
    Terrain prepared = game_prepared(model);

    test::LogCapture log;
    apply_mega_scenery_family(track.pass, model, &prepared, "signs", {});
    write_mega_scene_summary(track.pass);

    // The texture occurs in the model and in the prepared meshes, yet the count is of images
    // loaded, not of textures replaced.
    EXPECT_EQ(log.text(), "Mega scene: 1 model families, 1 shared WebP textures\n");
    ASSERT_EQ(model.textures.size(), 3u);
    EXPECT_EQ(model.textures[0].bytes, upgraded_model().textures[0].bytes);
    EXPECT_EQ(model.textures[1].bytes, image);
    EXPECT_EQ(prepared.textures[1].bytes, image);
}

TEST(MegaScenery, RefusedFamilyKeepsItsTextureUpgrades)
{
    Track track;
    ModelContainer model = game_model();
    Bytes const image = test::encode_webp(1, 1, {8, 8, 8, 255});
    track.put_image(model.textures[0].bytes, image);
    ModelContainer upgraded = upgraded_model();
    // One changed id is enough to have the geometry refused, while the image stored above still
    // has to be applied.
    upgraded.nodes[0].id_flags = 1;
    track.put_family("horizon", upgraded);

    test::LogCapture log;
    apply_mega_scenery_family(track.pass, model, nullptr, "horizon", {});
    write_mega_scene_summary(track.pass);

    EXPECT_EQ(model.nodes[0].id_flags, 0x20000000u);
    EXPECT_EQ(model.textures[0].bytes, image);
    EXPECT_TRUE(model.textures[0].webp);
    // The leading newline is part of the search: the refusal line has to come first, and the
    // summary must begin a line of its own.
    EXPECT_NE(log.text().find("\nMega scene: 0 model families, 1 shared WebP textures\n"), std::string::npos)
        << log.text();
}

TEST(MegaScenery, PropFamilyIsUpgradedThroughItsActorTable)
{
    Track track;
    ModelContainer const upgraded = upgraded_model();
    track.put_family("cones", upgraded);
    ModelContainer const game = game_model();
    PropResources cones;
    // The node list serves as the actor table, so the structure check that compares nodes also
    // covers props.
    cones.actors = game.nodes;
    cones.meshes = game.meshes;
    cones.textures = game.textures;
    cones.prepared = game_prepared(game);
    cones.instances = {{0, PropResources::no_actor}, {2, PropResources::no_actor}};

    apply_mega_prop_family(track.pass, cones, "cones");

    EXPECT_EQ(track.pass.families, 1u);
    EXPECT_EQ(cones.textures.size(), 3u);
    EXPECT_EQ(cones.meshes[1].vertices[1].y, 4.0f);
    EXPECT_EQ(cones.actors.size(), 3u);
    EXPECT_EQ(cones.prepared.chunks[0].vertices[0].u, 0.99f);
    // Instances are placements and not part of the upgrade, so both must survive it.
    EXPECT_EQ(cones.instances.size(), 2u);
}

// A prop family whose static root (prepared meshes, left out of the actor table) stands before or
// after its actor root: the actor's mesh is upgraded, the static chunk keeps the game's mesh.
TEST(MegaScenery, PropFamilyKeepsPreparedMeshesOfStaticRoots)
{
    for (bool static_first : {true, false}) {
        test::Kr3dSpec spec;
        test::Kr3dNodeSpec const static_root{.id_flags = 0x20000000u, .variants = {0}};
        test::Kr3dNodeSpec const actor_root{
            .matrix = test::kr3d_matrix(0x30000, 0, 0), .id_flags = 5, .variants = {1}};
        spec.nodes =
            static_first ? std::vector{static_root, actor_root} : std::vector{actor_root, static_root};
        spec.meshes = {test::kr3d_triangle("STAT"), test::kr3d_triangle("CONE")};
        PropResources cones(test::write_kr3d(spec), 0);
        ASSERT_EQ(cones.actors.size(), 1u);
        ASSERT_EQ(cones.prepared.chunks.size(), 1u);
        // A copy, not a reference: the call below may rewrite the chunk, and the comparison needs
        // the state from before.
        TerrainChunk const game_chunk = cones.prepared.chunks[0];
        ASSERT_EQ(game_chunk.name, "STAT");

        Track track;
        ModelContainer upgraded;
        // The file lists only the actor, which is entry 0 in both orders. The meshes stay
        // complete, because the actor's variant 1 is an index into that list.
        upgraded.nodes = cones.actors;
        upgraded.meshes = cones.meshes;
        // Only CONE is changed. If the static chunk were rebuilt from the actor's mesh, the
        // heights compared below would show the 4.
        upgraded.meshes[1].vertices[1].y = 4;
        track.put_family("cones", upgraded);
        test::LogCapture log;
        apply_mega_prop_family(track.pass, cones, "cones");

        EXPECT_EQ(log.text(), "") << static_first;
        EXPECT_EQ(track.pass.families, 1u);
        EXPECT_EQ(cones.meshes[1].vertices[1].y, 4.0f);
        ASSERT_EQ(cones.prepared.chunks.size(), 1u);
        EXPECT_EQ(cones.prepared.chunks[0].name, "STAT");
        EXPECT_EQ(cones.prepared.chunks[0].node, game_chunk.node);
        ASSERT_EQ(cones.prepared.chunks[0].vertices.size(), game_chunk.vertices.size());
        for (std::size_t v = 0; v < game_chunk.vertices.size(); ++v) {
            EXPECT_EQ(cones.prepared.chunks[0].vertices[v].y, game_chunk.vertices[v].y);
        }
    }
}

TEST(MegaScenery, HorizonFamiliesKeyShortenedTexturesWithThePalette)
{
    Track track;
    Bytes const palette = test::make_shared_palette();
    // This BMP stores 255 colours instead of 256. Its image is filed under the checksum of the
    // completed BMP, so it is found only if the horizon's palette is used for the key.
    Bytes const stored = test::make_bmp8(2, 2, palette, 255, Bytes(4, 6));
    Bytes const image = test::encode_webp(1, 1, {6, 6, 6, 255});
    track.put_image(rebuild_bmp_with_palette(stored, palette, "unused"), image);
    HorizonContent horizon;
    horizon.palette = palette;
    horizon.moving_model = game_model();
    horizon.moving_model.textures[0].bytes = stored;
    horizon.rotorcraft_model = game_model();
    track.put_family("rotorcraft", upgraded_model());

    test::LogCapture log;
    apply_mega_horizon_families(track.pass, horizon);

    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(horizon.moving_model.textures[0].bytes, image);
    // No file was written for the moving model, so it keeps its three nodes and receives only the
    // image.
    EXPECT_EQ(horizon.moving_model.nodes.size(), 3u);
    EXPECT_EQ(horizon.rotorcraft_model.textures.size(), 3u) << "replaced by its file";
    EXPECT_EQ(track.pass.families, 1u);
    // The pass shares one cache between both models, and one image was found in total.
    EXPECT_EQ(track.pass.cache.loaded, 1u);
}

} // namespace
} // namespace varn::scene
