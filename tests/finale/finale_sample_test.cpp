// The championship finale on the sample data, as a run after the last round shows it.
#include "audio/service.hpp"
#include "finale/championship_finale.hpp"
#include "frontend/model/controller.hpp"
#include "simulation/surface_roughness.hpp"
#include "tests/finale/finale_championship_fixture.hpp"
#include "tests/support/bundled_store.hpp"

#include <gtest/gtest.h>

namespace varn::race {
namespace {

using FinaleSample = test::BundledStore;

// Plays the finale from time zero with frame-sized clock steps and no window, gathering what was
// seen on the way and checking it after the loop.
TEST_F(FinaleSample, RunsThroughEveryPhaseOnTheSampleData)
{
    frontend::Controller controller;
    controller.saves().set_championship(test::completed_championship(3), "");
    SourceRandom random{21};
    simulation::SurfaceRoughness roughness;
    audio::Service service(audio::Settings{}, true); // outlives the finale's sounds
    ChampionshipFinale finale(*store, controller, random, &roughness, 3, 0, RaceCameraView::follow);
    finale.load_sounds(service, *store);
    std::uint64_t mixed_to = 0;
    ChampionshipFinale::AdvanceTimeline const timeline = [&](std::uint64_t now) { mixed_to = now; };
    constexpr std::uint64_t ms = 1'000'000;
    finale.set_running(0, true, timeline);
    bool could_leave = false;
    std::uint64_t pages = 0;
    // The end is chosen to suit both clocks: 24,160 ms is 1,510 frames of 16 ms and also 604 steps
    // of 40 ms. The last frame thus lands on a step, and the active time and last timeline value
    // match it exactly.
    for (std::uint64_t t = 16 * ms; t <= 24'160 * ms;
         t += 16 * ms) { // two credit cycles at 60 frames a second
        finale.advance(t, timeline);
        // Remembers whether leaving was possible at some frame, since the answer may differ by the
        // last one.
        could_leave = could_leave || finale.can_exit();
        FinaleRunSnapshot const shown = finale.interpolate_presentation();
        // Keeps the highest page number shown over both cycles.
        pages = std::max(pages, shown.page_number);
    }
    EXPECT_TRUE(could_leave);
    EXPECT_EQ(pages, 6u);
    EXPECT_EQ(finale.run().active_ms(), 24'160u);
    EXPECT_EQ(mixed_to, 24'160 * ms);
    EXPECT_GT(finale.run().distance(0), 0);
}

} // namespace
} // namespace varn::race
