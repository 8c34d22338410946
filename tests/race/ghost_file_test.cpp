/*
 * Tests how a TimeTrialGhost keeps its best run on disk. One run is recorded through advance,
 * saved, compared byte for byte with an image built by the test, and loaded into another ghost.
 * The other tests write images with one thing changed and check the outcome: files of another kind
 * are ignored, damaged ones raise an error and leave the ghost as it was. The dirty flag ties the
 * two sides together, since it tells whether a run still has to be saved.
 */
#include "data/utf8_path.hpp"
#include "race/time_trial_ghost.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/ghost_file_writer.hpp"
#include "tests/support/q16_values.hpp"
#include "tests/support/temp_dir.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

namespace varn::race {
namespace {

using test::error_text;
using test::GhostFileImage;
using test::GhostFileSample;

using test::one;

GhostPose pose_at(std::int32_t x)
{
    // The position follows x, so samples can be told apart. The -1 in the second row is the
    // smallest negative step and shows how the file rounds.
    GhostPose pose;
    pose.position = {x, -x, 5};
    pose.orientation = {Q16Vector{one, 0, 0}, Q16Vector{0, one, -1}, Q16Vector{0, 0, one}};
    return pose;
}

// A ghost of track 3 whose best run is one lap of 120 ms: samples at 0, 40, 80 and 120.
TimeTrialGhost ghost_with_lap(std::uint32_t lap_ms = 120)
{
    // The clock starts at 40, not 0, so that sample times counted from the start of the lap differ
    // from the times passed to advance.
    TimeTrialGhost ghost(3, 7, 1, "Ana");
    SessionEvent const start = SessionEvent::clock_started;
    SessionEvent const lap = SessionEvent::lap_completed;
    ghost.advance(40, pose_at(0), &start, 1, 0);
    // This records the samples at 80 and 120; the one at 160 comes with the event that completes
    // the lap.
    for (std::uint64_t now = 80; now < 160; now += 40) {
        ghost.advance(now, pose_at(static_cast<std::int32_t>(now)), nullptr, 0, 0);
    }
    ghost.advance(160, pose_at(160), &lap, 1, lap_ms);
    return ghost;
}

TEST(GhostFile, SaveWritesTheLayoutOnceAndLoadAdoptsIt)
{
    test::TempDir temp;
    std::filesystem::path const dir = temp / "time-trial";
    TimeTrialGhost ghost = ghost_with_lap();
    EXPECT_EQ(ghost.save_path(dir), dir / "track-3.ghost");
    ASSERT_TRUE(ghost.save(dir));
    EXPECT_FALSE(ghost.dirty());
    // The first save cleared the dirty flag, so the second writes nothing and returns false.
    EXPECT_FALSE(ghost.save(dir)) << "nothing new to save";

    GhostFileImage image{
        .track = 3, .car = 7, .weather = 1, .best_ms = 120, .driver_name = "Ana", .samples = {}};
    for (std::int32_t t : {0, 40, 80, 120}) {
        // Each pose took its x from the clock, which runs 40 ahead of the lap time. The first
        // sample is the exception, recorded with x = 0.
        std::int32_t const x = t == 0 ? 0 : t + 40;
        // The file keeps two of the three orientation rows, at a quarter of their value: 65536
        // becomes 16384. The -1 stays -1 because the quarter is rounded down, where rounding
        // toward zero would give 0.
        image.samples.push_back({{16384, 0, 0, 0, 16384, -1}, {x, -x, 5}, static_cast<std::uint32_t>(t)});
    }
    EXPECT_EQ(test::read_file(dir / "track-3.ghost"), test::ghost_file_bytes(image));

    // Only the track matches the saved run. Car, weather and driver differ, so the values checked
    // below must come from the file.
    TimeTrialGhost loaded(3, 0, 0, "Other");
    ASSERT_TRUE(loaded.load(dir, true));
    EXPECT_EQ(loaded.best_ms(), 120u);
    EXPECT_EQ(loaded.ghost_car(), 7u);
    EXPECT_EQ(loaded.ghost_weather(), 1u);
    EXPECT_EQ(loaded.ghost_driver_name(), "Ana");
    EXPECT_EQ(loaded.ghost_sample_count(), 4u);
    EXPECT_FALSE(loaded.dirty());
    EXPECT_FALSE(loaded.ghost_pose()) << "no playback before the clock starts";
    SessionEvent const start = SessionEvent::clock_started;
    loaded.advance(1000, pose_at(0), &start, 1, 0);
    loaded.advance(1040, pose_at(0), nullptr, 0, 0);
    // The recorded ghost began its next lap at 160 and the loaded one started its clock at 1000.
    // Times 200 and 1040 are both 40 ms into the lap, so the two must show the same pose.
    ghost.advance(200, pose_at(0), nullptr, 0, 0);
    EXPECT_EQ(loaded.ghost_pose(), ghost.ghost_pose());
}

TEST(GhostFile, LoadWithoutAdoptOnlyTakesTheRecord)
{
    test::TempDir temp;
    ASSERT_TRUE(ghost_with_lap(120).save(temp.path()));

    TimeTrialGhost slower = ghost_with_lap(130);
    // Loading without adopting still compares records: the stored 120 ms beats this run's 130, so
    // the run stops being dirty and the save below cannot replace the faster one.
    ASSERT_TRUE(slower.load(temp.path(), false));
    EXPECT_FALSE(slower.dirty());
    EXPECT_EQ(slower.best_ms(), 130u) << "its own best run stays";
    EXPECT_EQ(slower.ghost_sample_count(), 4u);
    EXPECT_FALSE(slower.save(temp.path()));

    TimeTrialGhost fresh(3, 0, 0, "");
    // The call returns true because a valid file was found, even though nothing of its run is
    // taken over.
    ASSERT_TRUE(fresh.load(temp.path(), false));
    EXPECT_EQ(fresh.best_ms(), 0u);
    EXPECT_EQ(fresh.ghost_sample_count(), 0u);
}

TEST(GhostFile, IgnoresMissingForeignAndOldFiles)
{
    test::TempDir temp;
    TimeTrialGhost ghost(0, 0, 0, "");
    EXPECT_FALSE(ghost.load(temp.path(), true));
    // A different magic or version makes load return false without an error, unlike the damaged
    // files of the next test.
    for (GhostFileImage const& image : {GhostFileImage{.magic = "VNTX"}, GhostFileImage{.version = 2}}) {
        test::write_file(temp / "track-0.ghost", test::ghost_file_bytes(image));
        EXPECT_FALSE(ghost.load(temp.path(), true));
    }
    EXPECT_EQ(ghost.ghost_sample_count(), 0u);
}

TEST(GhostFile, RejectsBrokenFilesAndStaysUnchanged)
{
    // Starts from a default image, which is valid, and applies a single change, so each case fails
    // for the reason it names.
    auto with = [](auto change) {
        GhostFileImage image;
        change(image);
        return test::ghost_file_bytes(image);
    };
    std::string const valid = with([](GhostFileImage&) {});
    std::vector<GhostFileSample> const max_run(25001);
    struct Case {
        std::string bytes;
        std::string message;
    };
    std::string const metadata = "Time Trial: invalid ghost save metadata";
    std::string const times = "Time Trial: invalid ghost save sample times";
    // The valid file has a 32-byte header and two samples of 28 bytes, 88 in all, so 31 bytes cut
    // into the header. Several values lie just past their limit: a name of 256 bytes, 25002
    // samples, a best time of 999999. Sample times must start at 0, rise, and not run past the
    // best time, here 1000.
    std::vector<Case> const cases{
        {"VNTT", "Time Trial: truncated ghost save"},
        {valid.substr(0, 31), "Time Trial: truncated ghost save"},
        {with([](GhostFileImage& i) { i.track = 1; }), "Time Trial: invalid ghost save header"},
        {with([](GhostFileImage& i) { i.car = 10; }), metadata},
        {with([](GhostFileImage& i) { i.weather = 6; }), metadata},
        {with([](GhostFileImage& i) { i.best_ms = 0; }), metadata},
        {with([](GhostFileImage& i) { i.best_ms = 999999; }), metadata},
        {with([](GhostFileImage& i) { i.samples.pop_back(); }), metadata},
        {with([](GhostFileImage& i) {
             i.name_length = 256;
             i.driver_name = std::string(256, 'n');
         }),
         metadata},
        {with([](GhostFileImage& i) { i.sample_count = 25002; }), metadata},
        {valid + "x", metadata}, // 89 bytes for S = 2, L = 0
        {with([](GhostFileImage& i) { i.driver_name = std::string("a\0b", 3); }),
         "Time Trial: invalid saved driver name"},
        {with([](GhostFileImage& i) { i.samples[0].time_ms = 1; }), times},
        {with([](GhostFileImage& i) { i.samples[1].time_ms = 0; }), times},
        {with([](GhostFileImage& i) { i.samples[1].time_ms = 1001; }), times},
    };
    ASSERT_EQ(valid.size(), 88u);

    test::TempDir temp;
    test::write_file(temp / "track-0.ghost", valid);
    TimeTrialGhost ghost(0, 0, 0, "");
    // A good run is loaded first, so the checks in the loop can show that each rejected file
    // leaves it in place.
    ASSERT_TRUE(ghost.load(temp.path(), true));
    for (Case const& c : cases) {
        test::write_file(temp / "track-0.ghost", c.bytes);
        EXPECT_EQ(error_text<std::runtime_error>([&] { ghost.load(temp.path(), true); }),
                  display_path(temp / "track-0.ghost") + ": " + c.message)
            << c.bytes.size() << " bytes";
        EXPECT_EQ(ghost.best_ms(), 1000u);
        EXPECT_EQ(ghost.ghost_sample_count(), 2u);
    }

    std::filesystem::path const path = temp / "track-0.ghost";
    test::write_file(path, with([&](GhostFileImage& i) {
                         i.driver_name = std::string(255, 'n');
                         i.best_ms = 999998;
                         i.samples = max_run;
                         for (std::uint32_t k = 0; k < i.samples.size(); ++k) {
                             // Steps of 39 ms put the last sample at 25000 * 39 = 975000, still
                             // within the best time of 999998.
                             i.samples[k].time_ms = k * 39;
                         }
                     }));
    // 32 bytes of header, 255 of name and 25001 * 28 of samples.
    ASSERT_EQ(std::filesystem::file_size(path), 700315u);
    EXPECT_TRUE(ghost.load(temp.path(), true)) << "the largest file";
    EXPECT_EQ(ghost.ghost_sample_count(), 25001u);
    // One byte more than the largest file. The error differs from those above because the size is
    // refused before the content is examined.
    test::write_file(path, with([&](GhostFileImage& i) { i.trailing = std::string(700316 - 88, 'x'); }));
    EXPECT_EQ(error_text<std::runtime_error>([&] { ghost.load(temp.path(), true); }),
              "Time Trial: invalid save size: " + display_path(path));

    std::filesystem::remove(path);
    // A directory in place of the file exists but cannot be read, which is an error, while a
    // missing file only makes load return false.
    std::filesystem::create_directory(path);
    EXPECT_EQ(error_text<std::runtime_error>([&] { ghost.load(temp.path(), true); }),
              "Time Trial: cannot read " + display_path(path));
}

// The file has no checksum: a run is held to what a car can do. A sample whose rows are no car's
// frame, or whose place lies further from the one before than a car can go in the time between
// (30 units an axis for each 40 ms begun), is damage; what a race's cars do passes.
TEST(GhostFile, TellsDamagedPosesFromACarsOwn)
{
    auto with = [](auto change) {
        GhostFileImage image; // samples at 0 and 1000 ms: 25 steps, 750 units an axis
        change(image);
        return test::ghost_file_bytes(image);
    };
    std::int32_t const unit = 65536;
    struct Case {
        std::string bytes;
        bool damaged;
        char const* what;
    };
    // Positions are in 1/65536 of a unit, so the first pair of cases sits exactly on the 750-unit
    // limit and one step beyond it. The rows hold forward and then up, with 16384 for a length of
    // one. In the askew case up leans 2294 / 16384 = 0.14 along forward and still passes, while a
    // forward of 19000, about 1.16 long, does not.
    std::vector<Case> const cases{
        {with([&](GhostFileImage& i) {
             i.samples[1].position = {750 * unit, -750 * unit, 750 * unit};
         }),
         false, "as far as a car goes"},
        {with([&](GhostFileImage& i) { i.samples[1].position[0] = 750 * unit + 1; }), true,
         "further along x"},
        {with([&](GhostFileImage& i) { i.samples[1].position[2] = -750 * unit - 1; }), true,
         "further along z"},
        {with([&](GhostFileImage& i) {
             i.samples[1].time_ms = 40;
             i.samples[1].position[1] = 31 * unit;
         }),
         true, "31 units in one step"},
        {with([&](GhostFileImage& i) { i.samples[1].position[1] = 0x7F000000; }), true,
         "a high byte written over"},
        {with([&](GhostFileImage& i) {
             i.samples[0].position = {-30000 * unit, 9 * unit, 30000 * unit};
         }),
         true, "the first place far from the second"},
        // Rows 0.14 askew, as tumbles leave them, and a car on its roof.
        {with([](GhostFileImage& i) { i.samples[1].rows = {16384, 0, 0, 2294, 16222, 0}; }), false, "askew"},
        {with([](GhostFileImage& i) { i.samples[1].rows = {0, 0, -16384, 0, -16384, 0}; }), false,
         "on its roof"},
        {with([](GhostFileImage& i) { i.samples[0].rows = {16384, 0, 0, 0, 0, 0}; }), true, "a row of zeros"},
        {with([](GhostFileImage& i) { i.samples[1].rows = {16384, 0, 0, 16384, 0, 0}; }), true,
         "up along forward: flat"},
        {with([](GhostFileImage& i) { i.samples[1].rows[0] = 19000; }), true, "forward too long"},
        {with([](GhostFileImage& i) { i.samples[1].rows = {-1, -1, -1, -1, -1, -1}; }), true,
         "bytes of 0xFF"},
    };

    test::TempDir temp;
    std::filesystem::path const path = temp / "track-0.ghost";
    for (Case const& c : cases) {
        test::write_file(path, c.bytes);
        // A new ghost for each case means that a count of 0 after an error proves no samples were
        // kept from the damaged file.
        TimeTrialGhost ghost(0, 0, 0, "");
        if (c.damaged) {
            EXPECT_EQ(error_text<std::runtime_error>([&] { ghost.load(temp.path(), true); }),
                      display_path(path) + ": Time Trial: invalid ghost save poses")
                << c.what;
            EXPECT_EQ(ghost.ghost_sample_count(), 0u) << c.what;
        } else {
            EXPECT_TRUE(ghost.load(temp.path(), true)) << c.what;
            EXPECT_EQ(ghost.ghost_sample_count(), 2u) << c.what;
        }
    }
}

TEST(GhostFile, FailedSaveKeepsTheRunDirty)
{
    test::TempDir temp;
    TimeTrialGhost ghost = ghost_with_lap();
    std::filesystem::path const game_data = temp / "game";
    std::filesystem::create_directory(game_data);
    // The target lies inside the game-data root, so save refuses it before creating the directory,
    // as the next check shows.
    EXPECT_EQ(error_text<std::runtime_error>([&] { ghost.save(game_data / "saves", game_data, {}); }),
              "Writable paths must be outside the read-only game-data root: " +
                  display_path(game_data / "saves" / "track-3.ghost"));
    EXPECT_FALSE(std::filesystem::exists(game_data / "saves"));
    EXPECT_TRUE(ghost.dirty());

    // An ordinary file stands where the save directory would have to be, so the write fails.
    test::write_file(temp / "blocker", "x");
    EXPECT_ANY_THROW(ghost.save(temp / "blocker"));
    EXPECT_TRUE(ghost.dirty());
    // The run is still dirty after both failures, so it can be written once the directory lies
    // outside both roots.
    EXPECT_TRUE(ghost.save(temp / "saves", game_data, temp / "bundled"));
}

} // namespace
} // namespace varn::race
