// Races stepped headless on the sample track: the stage bodies of one step over a whole session.
#include "audio/service.hpp"
#include "data/source_random.hpp"
#include "race/session.hpp"
#include "scene/effects/skid_marks.hpp"
#include "scene/effects/weather.hpp"
#include "session/scene_session.hpp"
#include "session/scene_session_state.hpp"
#include "simulation/damage_context.hpp"
#include "simulation/motion.hpp"
#include "simulation/surface_roughness.hpp"
#include "tests/frontend/model/controller_driver.hpp"
#include "tests/session/race_frame_fixture.hpp"
#include "tests/support/byte_writer.hpp"
#include "tests/support/font_writer.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace varn {
namespace {

constexpr std::uint64_t step_ns = 40'000'000;

// The menus up to the loading screen of a Single Race, with `players` local players and, for one
// player, qualifying switched off when `qualifying` is false.
frontend::Controller race_controller(std::uint32_t players, bool qualifying)
{
    using namespace frontend::test;
    frontend::Controller c = at_main_menu();
    press(c, confirm); // race menu
    press(c, confirm); // single options
    if (players == 2) {
        press(c, down);
        press(c, right);
        press(c, up);
    } else if (!qualifying) {
        for (int row = 0; row < 3; ++row) {
            press(c, down);
        }
        press(c, right);
        for (int row = 0; row < 3; ++row) {
            press(c, up);
        }
    }
    press(c, confirm); // difficulty
    press(c, confirm);
    press(c, confirm); // player one's name
    press(c, confirm); // his car
    if (players == 2) {
        press(c, confirm); // player two's name
        press(c, right);
        press(c, confirm); // his car
    }
    press(c, confirm); // the first track
    return c;
}

// Driver tables (AIBIN version 3) and lap-time bounds of "data/config.bfp".
test::Bytes driver_config()
{
    test::ByteWriter w;
    w.u32(3);
    for (int c = 0; c < 10; ++c) {
        w.fixed("CAR" + std::to_string(c), 10);
    }
    w.u32(1104).u32(1105).u32(1112).u32(1116).u32(1120);
    for (int bank = 0; bank < 27; ++bank) {
        for (int i = 0; i < 16; ++i) {
            w.fixed("B" + std::to_string(bank) + "D" + std::to_string(i), 16);
            w.u8(static_cast<std::uint8_t>(i % 8 + 1)).u8(0).u8(static_cast<std::uint8_t>(i % 11)).zeros(21);
        }
    }
    w.u32(2).u32(1).u32(3);
    w.i16(-5).i16(7).i16(100).i16(1).i16(2).i16(3);
    test::ByteWriter bounds;
    for (int p = 0; p < 24 + 90; ++p) {
        bounds.u16(static_cast<std::uint16_t>(60 + p)).u16(static_cast<std::uint16_t>(90 + p));
    }
    return test::write_bfp(std::vector<test::Bytes>{w.bytes, bounds.bytes});
}

class SampleRace {
  public:
    SampleRace()
    {
        std::vector<test::Bytes> cars;
        cars.push_back(test::write_font(test::block_font("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ", 6, 12, 4, 1)));
        for (std::uint8_t i = 1; i < 34; ++i) {
            cars.push_back(test::race_car_model(static_cast<std::uint8_t>(1 + i % 12)));
        }
        test::write_bytes(root_ / "data/allcars.bfp", test::write_bfp(cars));
        test::write_bytes(root_ / "data/lowimage.bfp", test::write_bfp(test::shadow_images()));
        test::write_bytes(root_ / "data/config.bfp", driver_config());
        // The files written here are searched first, over the sample track.
        store_.emplace(std::filesystem::path(VARN_RUNTIME_DIR) / "assets/original-data", root_.path());
        audio_ = std::make_unique<audio::Service>(audio::Settings{}, true);
    }

    SceneSession& build(frontend::Controller const& controller)
    {
        session_ = std::make_unique<SceneSession>(*store_, controller, random_, roughness_, *audio_, weather_, skids_,
                                                  damage_, 2, root_ / "ghosts", nullptr, nullptr);
        return *session_;
    }

    // Switches the session on as activation does and starts its schedule at `now`.
    void start(std::uint64_t now)
    {
        session_->reset_rival_driving_audio(true);
        SceneSession::Impl& s = session_->impl();
        s.active = true;
        s.running = true;
        s.schedule.start(now);
        s.input_queue.reset(now, true);
    }

    SceneSession& session() { return *session_; }

  private:
    test::TempDir root_;
    std::optional<AssetStore> store_;
    std::unique_ptr<audio::Service> audio_;
    SourceRandom random_{7};
    simulation::SurfaceRoughness roughness_;
    std::optional<scene::WeatherPersistentState> weather_;
    std::optional<scene::SkidMarkPersistentState> skids_;
    simulation::DamagePersistentState damage_{};
    std::unique_ptr<SceneSession> session_;
};

TEST(SessionSteps, OnePlayerRaceRunsEveryDueStepAndRecordsIt)
{
    SampleRace race;
    SceneSession& session = race.build(race_controller(1, false));
    race.start(0);
    std::vector<std::uint64_t> recorded;
    std::vector<std::uint64_t> audio;
    session.advance_recorded(
        25 * step_ns, [&](std::uint64_t t) { audio.push_back(t); },
        [&](std::uint64_t t, InputSnapshot const&) { recorded.push_back(t); });
    ASSERT_EQ(recorded.size(), 25u);
    EXPECT_EQ(audio, recorded);
    EXPECT_EQ(recorded.front(), step_ns);
    EXPECT_EQ(session.impl().clock.steps, 25u);
    EXPECT_EQ(session.impl().clock.simulated_ns, 25 * step_ns);
}

} // namespace
} // namespace varn
