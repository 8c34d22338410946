/*
 * Checks that the finale's content loads from a complete game-data tree without log output, and
 * that a vehicle can be swapped for an upgraded model only when its structure matches. The second
 * test parses two vehicles, writes altered copies as GLB files into a temporary directory and runs
 * the replacement on copies, so the parsed originals stay as references. The captured log tells
 * the three outcomes apart: replaced, refused with a reason, or silent because there was nothing
 * to look at.
 */
#include "data/kr3d.hpp"
#include "data/utf8_path.hpp"
#include "finale/run/finale_content.hpp"
#include "tests/finale/run/finale_data_fixture.hpp"
#include "tests/support/glb_writer.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/webp_writer.hpp"

#include <gtest/gtest.h>
#include <string>

namespace varn::race {
namespace {

TEST(FinaleContent, LoadsTheVehiclesTeamsCreditsAndFonts)
{
    test::FinaleFiles data;
    test::LogCapture log;
    FinaleContent const content = load_finale_content(*data.store, {});
    EXPECT_EQ(content.pace_car.nodes.size(), 5u);
    EXPECT_EQ(content.transporter.nodes.size(), 5u);
    for (ModelContainer const& team : content.team_cars) {
        EXPECT_EQ(team.meshes.size(), 2u);
    }
    std::string const credits = test::finale_credit_text();
    EXPECT_EQ(content.credit_text, std::vector<std::uint8_t>(credits.begin(), credits.end()));
    EXPECT_NE(content.heading_font.atlas(), nullptr);
    EXPECT_NE(content.body_font.atlas(), nullptr);
    EXPECT_EQ(log.text(), "");
}

// The vehicle as an upgraded model: the same structure with its texture as WebP.
test::Bytes upgraded(ModelContainer model, float nudge = 0.0f)
{
    for (ModelContainer::Texture& texture : model.textures) {
        texture.bytes = test::encode_webp(4, 4, {200, 10, 10, 255});
        texture.webp = true;
    }
    // Element 12 belongs to the placement of node 1, so a nonzero nudge moves a pivot while the
    // node, mesh and material structure stays the same. The WebP texture alone is accepted; a
    // shift of 0.001 is already enough for a refusal.
    model.nodes[1].matrix[12] += nudge;
    return test::glb_file(test::glb_document(model));
}

TEST(FinaleContent, UpgradedVehiclesMustKeepTheGameStructure)
{
    test::TempDir mega;
    ModelContainer const pace = parse_kr3d(test::finale_vehicle_model(4.0, 1.8, 1.2, 5));
    ModelContainer const truck = parse_kr3d(test::finale_vehicle_model(14.0, 2.6, 3.0, 6));
    {
        test::LogCapture log;
        ModelContainer vehicle = pace;
        replace_finale_vehicle({}, vehicle, "pace-car");          // no root: nothing is looked at
        replace_finale_vehicle(mega.path(), vehicle, "pace-car"); // no "finale" directory
        EXPECT_EQ(log.text(), "");
        EXPECT_FALSE(vehicle.textures[0].webp);
    }
    test::write_bytes(mega / "finale/pace-car.glb", upgraded(pace));
    test::write_bytes(mega / "finale/transporter.glb", upgraded(truck, 1e-3f));
    test::LogCapture log;
    ModelContainer vehicle = pace;
    replace_finale_vehicle(mega.path(), vehicle, "pace-car");
    EXPECT_TRUE(vehicle.textures[0].webp);
    std::string const pace_path = display_path(mega.path() / "finale/pace-car.glb");
    std::string const truck_path = display_path(mega.path() / "finale/transporter.glb");
    EXPECT_EQ(log.text(), "Mega finale: pace-car " + pace_path + "\n");
    ModelContainer kept = truck;
    replace_finale_vehicle(mega.path(), kept, "transporter");
    // A refusal has to leave the caller's vehicle usable, so its texture is still the one from
    // before the call. The same capture saw the pace car succeed, which is why the log now holds
    // both lines.
    EXPECT_FALSE(kept.textures[0].webp);
    EXPECT_EQ(log.text(),
              "Mega finale: pace-car " + pace_path + "\nMega finale unavailable: " + truck_path +
                  ": Finale replacement must retain original actors, pivots, variants and material "
                  "slots; using original vehicle\n");
}

} // namespace
} // namespace varn::race
