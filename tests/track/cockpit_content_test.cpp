// Cockpit roles from the dashboard archive, the shared wiper and wheel cache, and the Mega roles.
#include "data/kr3d.hpp"
#include "data/utf8_path.hpp"
#include "tests/support/bfp_writer.hpp"
#include "tests/support/cockpit_writer.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/glb_writer.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_dir.hpp"
#include "track/cockpit_content.hpp"

#include <gtest/gtest.h>

namespace varn::scene {
namespace {

namespace fs = std::filesystem;

// `data` stands in for the game directory and gets two dashboard archives before each test. `mega`
// is the upgrade directory and stays empty unless a test writes into it, so passing it alone
// changes nothing.
class CockpitContentTest : public testing::Test {
  protected:
    void SetUp() override
    {
        test::write_bytes(data / "data/honddasx.bfp", test::write_cockpit_archive(0));
        // Another car whose wiper and wheel are byte-identical to car 0's.
        test::write_bytes(data / "data/audidasx.bfp", test::write_cockpit_archive(0));
    }

    // The GLB of car 0's role `role` as the upgraded loader reads it, after `change`.
    template <class Change> void write_mega(fs::path const& file, std::size_t role, Change change)
    {
        // Starting from the car's own role model keeps nodes, pivots and mesh names equal to the
        // original, so what `change` alters is the difference the loader has to judge.
        ModelContainer model = parse_kr3d(test::cockpit_role_models(0)[role]);
        change(model);
        test::write_bytes(file, test::glb_file(test::glb_document(model)));
    }

    test::TempDir data;
    test::TempDir mega;
};

TEST_F(CockpitContentTest, CarsWithoutCockpitAndBadCars)
{
    // This store is rooted in the empty upgrade directory. Empty roles together with a silent log
    // show that cars 8 and 10 are built without any archive.
    AssetStore const nothing(mega.path(), {});
    for (unsigned car : {8u, 10u}) {
        test::LogCapture log;
        CockpitContent const content(nothing, car, mega.path(), nullptr);
        for (ModelContainer const& role : content.roles) {
            EXPECT_TRUE(role.nodes.empty());
        }
        // A null cache argument still yields a cache, even if nothing was put into it, so the
        // result can be handed on to the next car.
        EXPECT_NE(content.cache, nullptr);
        EXPECT_EQ(log.text(), "");
    }
    EXPECT_EQ(test::error_text([&] { CockpitContent(nothing, 11, {}, nullptr); }),
              "Cockpit requires original car0..10");
    EXPECT_EQ(cockpit_archive_path(6), "data/p406dasx.bfp");
    // Roles run up to index 4, but this archive has four entries, 0 to 3. The lookup of the last
    // role runs past the end and the exception leaves the constructor.
    test::write_bytes(data / "data/volvdasx.bfp",
                      test::write_bfp(std::vector<test::Bytes>(4, test::cockpit_role_models()[0])));
    AssetStore const store(data.path(), {});
    EXPECT_THROW(CockpitContent(store, 3, {}, nullptr), std::out_of_range);
}

TEST_F(CockpitContentTest, SharedPartsComeFromTheCache)
{
    AssetStore const store(data.path(), {});
    test::LogCapture log;
    CockpitContent const first(store, 0, {}, nullptr);
    ASSERT_EQ(first.cache->entries.size(), 2u);
    EXPECT_EQ(first.cache->entries[0].role, 3u);
    EXPECT_EQ(first.cache->entries[1].role, 4u);
    EXPECT_TRUE(first.cache->entries[0].mega_path.empty());
    EXPECT_EQ(first.roles[2].meshes.at(0).name, "DASHBOARD");
    // Car 1 has the same wiper and wheel bytes as car 0. It must find the two entries already
    // there: the same cache object comes back and its size stays 2.
    CockpitContent const second(store, 1, {}, first.cache);
    EXPECT_EQ(second.cache, first.cache);
    EXPECT_EQ(first.cache->entries.size(), 2u);
    EXPECT_EQ(second.roles[4].meshes.at(0).name, "WHEEL");
    EXPECT_EQ(log.text(), "");
}

TEST_F(CockpitContentTest, MegaRolesKeepTheirStructureOrFallBack)
{
    fs::path const car = mega.path() / "cockpit" / "honda";
    // Moving a vertex is a permitted upgrade, because the structure check concerns nodes, pivots,
    // mesh names and texture bindings.
    write_mega(car / "right-hand.glb", 1, [](ModelContainer& m) { m.meshes[0].vertices[0].x = 0.5f; });
    // One 65536th is the smallest step of a 16.16 value. Even that shift of a pivot must make the
    // loader drop the file and keep the original role, whose matrix[13] is 0.
    write_mega(car / "dashboard.glb", 2, [](ModelContainer& m) { m.nodes[0].matrix[13] += 1.0f / 65536; });
    // Twenty equal bytes lack the GLB header, so reading fails before any structure can be
    // compared. The check below therefore pins the path and leaves the reader's reason open.
    test::write_bytes(mega.path() / "cockpit" / "shared" / "wheel.glb", test::Bytes(20, 7));
    AssetStore const store(data.path(), {});
    test::LogCapture log;
    CockpitContent const content(store, 0, mega.path(), nullptr);
    EXPECT_FLOAT_EQ(content.roles[1].meshes[0].vertices[0].x, 0.5f);
    EXPECT_EQ(content.roles[2].nodes[0].matrix[13], 0.0f);
    std::string const text = log.text();
    EXPECT_NE(text.find("Mega cockpit: car0 role1 " + display_path(car / "right-hand.glb") + "\n"),
              std::string::npos);
    EXPECT_NE(
        text.find("Mega cockpit unavailable: " + display_path(car / "dashboard.glb") +
                  ": Mega cockpit must retain original nodes, pivots, mesh names and texture bindings; using "
                  "original role\n"),
        std::string::npos);
    EXPECT_NE(text.find("Mega cockpit unavailable: " +
                        display_path(mega.path() / "cockpit/shared/wheel.glb") + ": "),
              std::string::npos);
    // Role 0 has no upgrade file at all. That is a normal case and must not be logged, unlike a
    // file that exists and is refused.
    EXPECT_EQ(text.find("role0"), std::string::npos);
    // The wheel went into the cache with its Mega path: a second car takes it without a second line.
    ASSERT_EQ(content.cache->entries.size(), 2u);
    // The entry keeps the path although the file was refused, so the failure is remembered and not
    // tried again for each car.
    EXPECT_EQ(content.cache->entries[1].mega_path, mega.path() / "cockpit/shared/wheel.glb");
    test::LogCapture again;
    CockpitContent const other(store, 1, mega.path(), content.cache);
    EXPECT_EQ(again.text().find("wheel.glb"), std::string::npos);
}

} // namespace
} // namespace varn::scene
