/*
 * Checks the loading of a car's three detail models from an archive and the optional replacement
 * of the first by an upgrade file. The tests write small archives and GLB files into temporary
 * directories, call load_car_model_set, and compare the returned models and the captured log. An
 * upgrade takes the place of level 0 when its structure matches the game's model, apart from small
 * wheel shifts. When it is refused, the game's model stays and a log line gives the reason.
 */
#include "data/kr3d.hpp"
#include "data/utf8_path.hpp"
#include "tests/support/bfp_writer.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/glb_writer.hpp"
#include "tests/support/kr3d_writer.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/model_compare.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/webp_writer.hpp"
#include "track/car_model_set.hpp"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace varn::scene {
namespace {

using test::Bytes;

// Everything written to std::clog while it lives.
// A stand-in model whose only node value tells which archive member it came from.
Bytes marked_model(std::uint32_t member)
{
    test::Kr3dSpec spec;
    spec.nodes = {{.id_flags = 1000 + member}};
    return test::write_kr3d(spec);
}

Bytes car_archive(std::size_t members)
{
    std::vector<Bytes> list;
    for (std::size_t i = 0; i < members; ++i) {
        list.push_back(marked_model(static_cast<std::uint32_t>(i)));
    }
    return test::write_bfp(list);
}

std::int32_t fixed(double value)
{
    // Rounds to the nearest raw value, so 0.8 becomes 52429 where a plain cast would give 52428.
    return static_cast<std::int32_t>(std::lround(value * 65536));
}

// A car of the game's: body node 300 with the four wheels under it, wheels 1/2 and 3/4 on opposite
// sides (z), and one texture.
Bytes game_car(bool turned_wheel = false)
{
    test::Kr3dSpec spec;
    // A wheel's place comes from its matrix: x = 1.2 and -1.2 separate the axles, and the sign of
    // z the sides. The axles differ in width, 0.8 against 0.75 from the middle.
    spec.nodes = {
        {.matrix = test::kr3d_matrix(0, fixed(0.25), 0), .id_flags = 0x01000000u | 300, .variants = {0}},
        {.parent = 0, .matrix = test::kr3d_matrix(fixed(1.2), 0, fixed(0.8)), .id_flags = 1, .variants = {1}},
        {.parent = 0,
         .matrix = test::kr3d_matrix(fixed(1.2), 0, fixed(-0.8)),
         .id_flags = 2,
         .variants = {1}},
        {.parent = 0,
         .matrix = test::kr3d_matrix(fixed(-1.2), 0, fixed(0.75)),
         .id_flags = 3,
         .variants = {1}},
        {.parent = 0,
         .matrix = test::kr3d_matrix(fixed(-1.2), 0, fixed(-0.75)),
         .id_flags = 4,
         .variants = {1}},
    };
    if (turned_wheel) {
        spec.nodes[3].matrix[1] = fixed(0.125); // a wheel with toe: its shift would not be along the axle
    }
    spec.meshes = {test::kr3d_triangle("BODY"), test::kr3d_triangle("WHEEL")};
    spec.meshes[0].faces[0].texture = 0;
    spec.textures = {{"Num10", test::kr3d_stub_image()}};
    return test::write_kr3d(spec);
}

// The game's car with WebP textures and a second face on the body: a valid upgrade as it stands.
ModelContainer upgraded_car(bool turned_wheel = false)
{
    // Starting from the parsed game model keeps nodes, names and transforms equal, which
    // acceptance depends on.
    ModelContainer model = parse_kr3d(game_car(turned_wheel));
    for (auto& texture : model.textures) {
        texture.bytes = test::encode_webp(2, 2, {200, 10, 10, 255});
        texture.webp = true;
    }
    // The copied face reuses the same vertices, so the model grows to 3 triangles but stays at 6
    // vertices. Geometry may differ from the game's where structure may not.
    model.meshes[0].faces.push_back(model.meshes[0].faces[0]);
    return model;
}

void shift_wheel(ModelContainer& model, std::size_t node, float outward)
{
    float& z = model.nodes[node].matrix[14];
    // Outward is away from z = 0: with 0.05 a wheel at 0.8 goes to 0.85 and one at -0.8 to -0.85.
    // A negative amount moves it inward.
    z += z > 0 ? outward : -outward;
}

class CarModelSetTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        std::vector<Bytes> members(7, game_car());
        test::write_file(data / "data/allcars.bfp", as_text(test::write_bfp(members)));
    }

    static std::string as_text(Bytes const& bytes) { return {bytes.begin(), bytes.end()}; }

    void write_upgrade(ModelContainer const& model) const
    {
        test::write_file(mega / "car-0.glb", as_text(test::glb_file(test::glb_document(model))));
    }

    std::string refusal(std::string const& reason) const
    {
        // The complete log is compared with this line, so any further output would fail the test.
        return "Mega model unavailable: " + display_path(mega / "car-0.glb") + ": " + reason +
               "; using original highest detail\n";
    }

    // The two directories must be declared before the members that are built from their paths,
    // since members are initialised in the order of declaration.
    test::TempDir data;
    test::TempDir mega_dir;
    std::filesystem::path mega = mega_dir / "models/mega";
    // The store is constructed before SetUp writes the archive, so it has to look for files when
    // asked, not on construction.
    AssetStore store{data.path(), {}};
    ModelContainer const game = parse_kr3d(game_car());
};

TEST(CarArchiveMembers, FollowTheTableAndRefuseUnknownCars)
{
    EXPECT_EQ(car_archive_members(0), (std::array<std::size_t, 3>{1, 2, 3}));
    EXPECT_EQ(car_archive_members(2), (std::array<std::size_t, 3>{7, 8, 9}));
    // The triples do not follow the car number: 10 to 12 belong to car 10, so car 3 begins at 13
    // and car 9 ends at 33.
    EXPECT_EQ(car_archive_members(3), (std::array<std::size_t, 3>{13, 14, 15}));
    EXPECT_EQ(car_archive_members(9), (std::array<std::size_t, 3>{31, 32, 33}));
    EXPECT_EQ(car_archive_members(10), (std::array<std::size_t, 3>{10, 11, 12}));
    EXPECT_EQ(test::error_text<std::runtime_error>([] { car_archive_members(11); }),
              "Original car ID must be within 0..10");
}

TEST(CarModelSetLoad, TakesTheTripleOfTheRenderIdentity)
{
    test::TempDir data;
    test::write_file(data / "data/ALLCARS.BFP", [] {
        Bytes const bytes = car_archive(34);
        return std::string(bytes.begin(), bytes.end());
    }());
    AssetStore const store(data.path(), {});
    for (unsigned car : {0u, 3u, 9u, 10u}) {
        CarModelSet const set = load_car_model_set(store, car, {});
        EXPECT_EQ(set.car_id, car);
        EXPECT_EQ(set.members, car_archive_members(car));
        for (std::size_t level = 0; level < 3; ++level) {
            ASSERT_EQ(set.models[level].nodes.size(), 1u);
            // The mark is 1000 plus the member number: car 3 at level 0 must show 1013.
            EXPECT_EQ(set.models[level].nodes[0].id_flags, 1000 + set.members[level]) << car << "/" << level;
        }
    }
}

TEST(CarModelSetLoad, ReportsShortArchivesAndPassesReaderErrors)
{
    auto const error = [](std::function<void(std::filesystem::path const&)> const& write, unsigned car) {
        test::TempDir data;
        write(data / "data/allcars.bfp");
        AssetStore const store(data.path(), {});
        return test::error_text<std::runtime_error>([&] { load_car_model_set(store, car, {}); });
    };
    auto const archive = [](std::size_t members) {
        return [members](std::filesystem::path const& file) {
            Bytes const bytes = car_archive(members);
            test::write_file(file, std::string(bytes.begin(), bytes.end()));
        };
    };
    // Car 3 needs members 13 to 15, and an archive of 15 members ends at number 14.
    EXPECT_EQ(error(archive(15), 3), "Car archive ended inside the selected model triple");
    EXPECT_EQ(error(archive(16), 3), "(no exception)");
    // The first wanted number, 13, equals the member count here, and that still counts as inside.
    // With 12 members it lies beyond the count and the other message appears.
    EXPECT_EQ(error(archive(13), 3), "Car archive ended inside the selected model triple");
    EXPECT_EQ(error(archive(12), 3), "Car archive ended before the selected model triple");
    EXPECT_EQ(error(archive(0), 0), "Car archive ended before the selected model triple");
    // An unknown car fails before the (missing) archive is looked for.
    EXPECT_EQ(error([](auto const&) {}, 11), "Original car ID must be within 0..10");
    // rfind with position 0 asks whether the text starts with the prefix; the rest of the message
    // is left open.
    EXPECT_EQ(error([](auto const&) {}, 0).rfind("Asset not found: ", 0), 0u);
    // The broken magic is in member 2, the second level of car 0, so the reader's error must come
    // through from a later level as well.
    EXPECT_EQ(error(
                  [](std::filesystem::path const& file) {
                      Bytes const bytes = test::write_bfp(std::vector<Bytes>{
                          marked_model(0), marked_model(1), test::bytes_of("KR3X"), marked_model(3)});
                      test::write_file(file, std::string(bytes.begin(), bytes.end()));
                  },
                  0)
                  .rfind("KR3D: ", 0),
              0u);
}

TEST_F(CarModelSetTest, WithoutAnUpgradeNothingIsLogged)
{
    write_upgrade(upgraded_car());
    test::LogCapture const log;
    // No directory is given, the directory does not exist, or it has no file for this car: three
    // ways to have no upgrade, and none may log anything.
    CarModelSet const plain = load_car_model_set(store, 0, {});
    CarModelSet const missing = load_car_model_set(store, 0, mega_dir / "elsewhere");
    CarModelSet const other_car = load_car_model_set(store, 1, mega); // car-1.glb is not there
    EXPECT_EQ(log.text(), "");
    for (CarModelSet const* set : {&plain, &missing}) {
        for (auto const& model : set->models) {
            EXPECT_TRUE(test::same_model(model, game));
        }
    }
    EXPECT_TRUE(test::same_model(other_car.models[0], game));
}

TEST_F(CarModelSetTest, AnUpgradeWithSymmetricWheelOutsetsReplacesTheHighestDetail)
{
    ModelContainer upgrade = upgraded_car();
    for (std::size_t wheel = 1; wheel <= 4; ++wheel) {
        shift_wheel(upgrade, wheel, 0.05f);
    }
    write_upgrade(upgrade);
    test::LogCapture const log;
    CarModelSet const set = load_car_model_set(store, 0, mega);
    // Two meshes of 3 vertices give 6, and 2 body faces plus 1 wheel face give 3. The wheel mesh
    // counts once although four nodes use it.
    EXPECT_EQ(log.text(), "Mega model: " + display_path(mega / "car-0.glb") + " (6 vertices, 3 triangles)\n");
    EXPECT_TRUE(test::same_model(set.models[0], upgrade));
    EXPECT_TRUE(test::same_model(set.models[1], game));
    EXPECT_TRUE(test::same_model(set.models[2], game));

    // An unchanged copy is accepted too.
    write_upgrade(upgraded_car());
    EXPECT_TRUE(test::same_model(load_car_model_set(store, 0, mega).models[0], upgraded_car()));
}

TEST_F(CarModelSetTest, AnUpgradeThatChangesTheCarIsRefused)
{
    std::string const changed =
        "Mega model must retain original structure and transforms except bounded symmetric wheel outsets";
    struct Case {
        char const* what;
        std::function<void(ModelContainer&)> change;
    };
    // Each case spoils an upgrade that would otherwise pass. The comparison is strict: dropping
    // the 0x01000000 bit from the body's value is refused although 300 remains, and so is Num10
    // becoming NUM10, a change of case alone.
    std::vector<Case> const cases{
        {"one axle shifted unevenly",
         [](ModelContainer& m) {
             // Wheels 1 and 2 share an axle and move by 0.05 and 0.04. The other axle is even, so
             // one bad pair is enough for a refusal.
             shift_wheel(m, 1, 0.05f), shift_wheel(m, 2, 0.04f), shift_wheel(m, 3, 0.05f),
                 shift_wheel(m, 4, 0.05f);
         }},
        {"shifted too far",
         [](ModelContainer& m) {
             for (std::size_t w = 1; w <= 4; ++w) {
                 // Symmetric, but past the bound; the accepted upgrade above uses 0.05.
                 shift_wheel(m, w, 0.2f);
             }
         }},
        {"shifted inward",
         [](ModelContainer& m) {
             for (std::size_t w = 1; w <= 4; ++w) {
                 shift_wheel(m, w, -0.05f);
             }
         }},
        {"one wheel alone", [](ModelContainer& m) { shift_wheel(m, 1, 0.05f); }},
        {"wheel shifted and moved",
         [](ModelContainer& m) {
             for (std::size_t w = 1; w <= 4; ++w) {
                 shift_wheel(m, w, 0.05f);
             }
             // The outsets alone would be accepted; the extra 0.01 in x is not along the axle.
             m.nodes[3].matrix[12] += 0.01f;
         }},
        {"body moved", [](ModelContainer& m) { m.nodes[0].matrix[13] = 0.5f; }},
        {"node value flags", [](ModelContainer& m) { m.nodes[0].id_flags = 300; }},
        {"variants", [](ModelContainer& m) { m.nodes[2].variants = {0}; }},
        {"parent", [](ModelContainer& m) { m.nodes[4].parent = 3; }},
        {"node added", [](ModelContainer& m) { m.nodes.push_back(m.nodes[1]); }},
        {"mesh renamed", [](ModelContainer& m) { m.meshes[1].name = "WHEEL2"; }},
        {"texture renamed", [](ModelContainer& m) { m.textures[0].name = "NUM10"; }},
        {"texture added", [](ModelContainer& m) { m.textures.push_back(m.textures[0]); }},
    };
    for (auto const& [what, change] : cases) {
        ModelContainer upgrade = upgraded_car();
        change(upgrade);
        write_upgrade(upgrade);
        test::LogCapture const log;
        CarModelSet const set = load_car_model_set(store, 0, mega);
        EXPECT_EQ(log.text(), refusal(changed)) << what;
        EXPECT_TRUE(test::same_model(set.models[0], game)) << what;
    }
}

TEST_F(CarModelSetTest, AnUnreadableUpgradeIsRefusedWithItsReason)
{
    test::write_file(mega / "car-0.glb", "not a GLB file");
    {
        test::LogCapture const log;
        EXPECT_TRUE(test::same_model(load_car_model_set(store, 0, mega).models[0], game));
        // The middle of the message comes from the GLB reader, so the test fixes just its
        // beginning and the closing words.
        EXPECT_EQ(
            log.text().rfind("Mega model unavailable: " + display_path(mega / "car-0.glb") + ": GLB: ", 0),
            0u);
        EXPECT_TRUE(log.text().ends_with("; using original highest detail\n")) << log.text();
    }
    // A texture that does not decode.
    {
        ModelContainer upgrade = upgraded_car();
        // The bytes start like a WebP file but hold no image. Names and nodes are untouched, so
        // the refusal must come from decoding, and the last check of this block excludes the
        // structure message.
        upgrade.textures[0].bytes = test::bytes_of("RIFF\x10\0\0\0WEBPnot an image");
        write_upgrade(upgrade);
        test::LogCapture const log;
        EXPECT_TRUE(test::same_model(load_car_model_set(store, 0, mega).models[0], game));
        EXPECT_EQ(log.text().rfind("Mega model unavailable: " + display_path(mega / "car-0.glb") + ": ", 0),
                  0u);
        EXPECT_EQ(log.text().find("Mega model must retain"), std::string::npos) << log.text();
    }
    // A directory in place of the file cannot be read.
    std::filesystem::remove(mega / "car-0.glb");
    // The path exists but is a directory, which must lead to a refusal with a log line, unlike a
    // file that is absent.
    std::filesystem::create_directories(mega / "car-0.glb");
    test::LogCapture const log;
    EXPECT_TRUE(test::same_model(load_car_model_set(store, 0, mega).models[0], game));
    EXPECT_EQ(log.text().rfind("Mega model unavailable: ", 0), 0u) << log.text();
}

TEST(CarModelSetWheels, OnlyUnturnedWheelsMayMove)
{
    test::TempDir data;
    Bytes const archive = test::write_bfp(std::vector<Bytes>(4, game_car(true)));
    test::write_file(data / "data/allcars.bfp", std::string(archive.begin(), archive.end()));
    AssetStore const store(data.path(), {});
    test::TempDir mega;
    auto const load = [&](ModelContainer const& upgrade) {
        Bytes const file = test::glb_file(test::glb_document(upgrade));
        test::write_file(mega / "car-0.glb", std::string(file.begin(), file.end()));
        test::LogCapture const log;
        ModelContainer level0 = load_car_model_set(store, 0, mega.path()).models[0];
        return std::make_pair(log.text(), std::move(level0));
    };
    // Unmoved, the turned wheel is like any node.
    auto const [kept_log, kept] = load(upgraded_car(true));
    EXPECT_EQ(kept_log.rfind("Mega model: ", 0), 0u) << kept_log;
    EXPECT_TRUE(test::same_model(kept, upgraded_car(true)));

    ModelContainer shifted = upgraded_car(true);
    for (std::size_t wheel = 1; wheel <= 4; ++wheel) {
        // The same 0.05 outsets are accepted when the wheels are straight. With wheel 3 turned,
        // its shift in z no longer passes as an outset, and the upgrade is refused as a whole.
        shift_wheel(shifted, wheel, 0.05f);
    }
    auto const [refused_log, refused] = load(shifted);
    EXPECT_EQ(refused_log.rfind("Mega model unavailable: ", 0), 0u) << refused_log;
    EXPECT_TRUE(test::same_model(refused, parse_kr3d(game_car(true))));
}

} // namespace
} // namespace varn::scene
