// Race frames of the sample track that show what a race shows only now and then: the exhaust flames,
// the debris and sparks of a contact, a lightning flash, the captions of the start's target, the pit
// lane and the finish, and in split screen each player's own HUD. Scripted states at 320x240, each
// compared with its reference picture beside the other race frames' (VARN_WRITE_REFERENCES=1 writes
// them anew); every one of these things taken out changes many times more pixels than the comparison
// allows.
#include "gpu/renderer.hpp"
#include "overlay/hud.hpp"
#include "scene/effects/contact_sparks.hpp"
#include "tests/gpu/window_fixture.hpp"
#include "tests/session/race_frame_fixture.hpp"
#include "tests/support/build_tree.hpp"
#include "tests/support/reference_image.hpp"
#include "tests/support/sample_root.hpp"

#include <SDL3/SDL.h>
#include <functional>
#include <gtest/gtest.h>

namespace varn {
namespace {

constexpr int moment_width = 320;
constexpr int moment_height = 240;

// As the other race frames: the software driver draws the same frame to the same pixels, a few edge
// pixels may round off by a step or two.
constexpr std::size_t moment_tolerance = 4;

// What one player's HUD shows: his gear, lap, lap clock and place in the race.
struct MomentHud {
    std::uint32_t gear = 4;
    std::uint32_t lap = 2;
    std::uint32_t lap_time_ms = 38'140;
    std::uint32_t position = 5;
};

// A scripted moment of the race: the fixture's frame with its passing things, and each player's HUD.
struct Moment {
    explicit Moment(test::RaceFrame& r) : race(r) {}

    test::RaceFrame& race;
    scene::EnginePresentation flames;
    std::array<std::optional<MomentHud>, 2> huds;
};

// A point `right`, `up` and `ahead` units from the player's car (it faces +z) in 16.16.
Q16Vector beside_the_player(test::RaceFrame const& race, float right, float up, float ahead)
{
    auto const at = [](float v) { return static_cast<std::int32_t>(std::lround(v * 65536.0f)); };
    return {at(race.player.pose[12] + right), at(race.player.pose[13] + up),
            at(race.player.pose[14] + ahead)};
}

// Flames from the exhaust at the tail, in the view the chase camera has of it.
void flames_at_the_tail(Moment& m)
{
    for (float const right : {-0.5f, 0.5f}) {
        scene::EngineSprite sprite;
        sprite.position = beside_the_player(m.race, right, 0.6f, -2.3f);
        sprite.lower = {-26214, -26214, 0}; // 0.4 units each way
        sprite.upper = {26214, 26214, 0};
        sprite.alpha = 200;
        m.flames.sprites.push_back(sprite);
        m.flames.view_masks.push_back(1);
    }
    m.race.flames = &m.flames;
}

// A car's broken pieces in the air on the left, and the sparks of a scrape on the right.
void debris_and_sparks(Moment& m)
{
    for (int k = 0; k < 4; ++k) {
        float const x = -2.2f - 0.6f * static_cast<float>(k);
        float const y = 1.0f + 0.5f * static_cast<float>(k % 2);
        m.race.debris.push_back(
            {{beside_the_player(m.race, x, y, 0.0f), beside_the_player(m.race, x - 0.5f, y + 0.6f, 0.3f),
              beside_the_player(m.race, x + 0.4f, y + 0.7f, -0.2f)},
             0xFFE8401Cu});
    }
    for (int k = 0; k < 6; ++k) {
        float const spread = 0.3f * static_cast<float>(k);
        m.race.sparks.push_back({beside_the_player(m.race, 1.3f, 0.3f, -1.0f),
                                 beside_the_player(m.race, 2.2f + spread, 0.5f + spread, -1.6f),
                                 scene::spark_colour});
    }
}

void in_the_pit_lane(PlayerOverlayState& player)
{
    player.in_pit_lane = true;
    player.pit_caption_ms = 200; // in the caption's lit part of its blink
}

// A Time Trial's rolling start before its clock: the target caption shows from the sixth route
// point on.
void awaiting_the_start(PlayerOverlayState& player)
{
    player.awaiting_start = true;
    player.race_mode = race::RaceMode::single_race;
    player.next_point = 6;
    player.route_points = 40;
}

// A split-screen player still racing: two of three laps done.
void racing_in_split_screen(PlayerOverlayState& player)
{
    player.lap_limit = 3;
    player.completed_laps = 2;
}

struct MomentChange {
    std::string what;
    std::function<void(Moment&)> change;
};

struct MomentPicture {
    char const* name; // its reference, race_moment_NAME.png
    bool split;
    std::function<void(Moment&)> set;
    std::vector<MomentChange> taken_out; // each must fail the comparison
};

std::vector<MomentPicture> const& moment_pictures()
{
    static std::vector<MomentPicture> const pictures = {
        {"effects",
         false,
         [](Moment& m) {
             flames_at_the_tail(m);
             debris_and_sparks(m);
             m.race.lightning = 90;
             awaiting_the_start(m.race.players[0]);
         },
         {{"the exhaust flames", [](Moment& m) { m.race.flames = nullptr; }},
          {"the debris", [](Moment& m) { m.race.debris.clear(); }},
          {"the sparks", [](Moment& m) { m.race.sparks.clear(); }},
          {"the lightning flash", [](Moment& m) { m.race.lightning = 0; }},
          {"the target caption", [](Moment& m) { m.race.players[0].awaiting_start = false; }}}},
        {"pit_lane",
         false,
         [](Moment& m) { in_the_pit_lane(m.race.players[0]); },
         {{"the pit-lane caption", [](Moment& m) { m.race.players[0].in_pit_lane = false; }}}},
        {"finish",
         false,
         [](Moment& m) {
             m.race.players[0].session_state = race::SessionState::race_finished;
             m.race.players[0].race_position = 2;
         },
         {{"the race-finish caption",
           [](Moment& m) { m.race.players[0].session_state = race::SessionState::racing; }}}},
        // Player one in the pit lane, player two over the line in fourth place, each with his HUD.
        {"split",
         true,
         [](Moment& m) {
             racing_in_split_screen(m.race.players[0]);
             in_the_pit_lane(m.race.players[0]);
             m.race.players[1].lap_limit = 3;
             m.race.players[1].completed_laps = 3;
             m.race.players[1].race_position = 4;
             m.huds[0] = MomentHud{4, 2, 38'140, 5};
             m.huds[1] = MomentHud{2, 3, 51'620, 9};
         },
         {{"player two's HUD", [](Moment& m) { m.huds[1].reset(); }},
          {"player one's HUD on player two's screen", [](Moment& m) { m.huds[1] = m.huds[0]; }},
          {"player one's HUD", [](Moment& m) { m.huds[0].reset(); }},
          {"player one's pit-lane caption", [](Moment& m) { m.race.players[0].in_pit_lane = false; }},
          {"player two's finish caption", [](Moment& m) { racing_in_split_screen(m.race.players[1]); }}}},
    };
    return pictures;
}

std::unique_ptr<race::Hud> moment_hud(test::RaceFrame const& race, gpu::Renderer& renderer,
                                      MomentHud const& shown)
{
    auto hud = std::make_unique<race::Hud>(*race.store, renderer, 0, false);
    for (int i = 0; i < 12; ++i) { // the tachometer climbs at most 500 a call
        hud->update_gauges(50 << 16, 6800, shown.gear, race::StartLights::dark);
    }
    race::HudLapInfo lap;
    lap.lap = shown.lap;
    lap.lap_limit = 3;
    lap.lap_time_ms = shown.lap_time_ms;
    lap.position = shown.position;
    hud->set_lap_info(lap);
    return hud;
}

class RaceMomentTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(renderer_.open(moment_width, moment_height)); }
    void TearDown() override { renderer_.close(); }

    // The picture with `change` made to it, drawn twice as the program does and read back.
    test::Picture draw(MomentPicture const& picture, std::function<void(Moment&)> const& change)
    {
        test::RaceFrame race(root_.path(), test::sample_data_root(), 2);
        Moment moment(race);
        picture.set(moment);
        change(moment);
        race::QualifyingView const captions(*race.store, *renderer_, 0, false, {});
        race.captions = &captions;
        std::array<std::unique_ptr<race::Hud>, 2> huds;
        for (std::size_t i = 0; i < huds.size(); ++i) {
            if (moment.huds[i]) {
                huds[i] = moment_hud(race, *renderer_, *moment.huds[i]);
                race.huds[i] = huds[i].get();
            }
        }
        race.build_scenes(*renderer_, picture.split);
        gpu::Frame const* frame = nullptr;
        for (int pass = 0; pass < 2; ++pass) {
            frame = &race.frame(moment_width, moment_height, picture.split);
        }
        test::Picture shot;
        if (!renderer_->draw(*frame, false)) {
            ADD_FAILURE() << picture.name << " was not drawn";
            return shot;
        }
        shot.width = moment_width;
        shot.height = moment_height;
        shot.pixels = renderer_->read_back_window();
        for (std::uint32_t& p : shot.pixels) {
            p &= 0xFFFFFFu;
        }
        return shot;
    }

    static std::filesystem::path reference_file(MomentPicture const& picture)
    {
        return test::tests_source_dir() / "session" / "references" /
               (std::string("race_moment_") + picture.name + ".png");
    }

    gpu::test::WindowedRenderer renderer_;
    test::TempDir root_;
};

void as_set(Moment&) {}

TEST_F(RaceMomentTest, EachMomentMatchesItsReference)
{
    for (MomentPicture const& picture : moment_pictures()) {
        SCOPED_TRACE(picture.name);
        test::Picture const shot = draw(picture, as_set);
        ASSERT_EQ(shot.pixels.size(), static_cast<std::size_t>(moment_width * moment_height));
        if (test::writing_references()) {
            test::write_png_picture(reference_file(picture), shot);
        }
        test::Picture const reference = test::read_png_picture(reference_file(picture));
        EXPECT_LE(test::differing_pixels(shot.pixels, reference.pixels, 2), moment_tolerance);
    }
}

// Each thing of a moment taken out changes at least ten times the pixels the comparison allows.
TEST_F(RaceMomentTest, AMomentWithoutAnyOneOfItsThingsDoesNotMatchItsReference)
{
    for (MomentPicture const& picture : moment_pictures()) {
        test::Picture const reference = test::read_png_picture(reference_file(picture));
        ASSERT_FALSE(reference.pixels.empty()) << picture.name;
        for (MomentChange const& change : picture.taken_out) {
            std::size_t const differing =
                test::differing_pixels(draw(picture, change.change).pixels, reference.pixels, 2);
            EXPECT_GT(differing, 10 * moment_tolerance)
                << change.what << " out of " << picture.name << ": " << differing << " pixels differ";
        }
    }
}

} // namespace
} // namespace varn
