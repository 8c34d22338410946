/*
 * Runs championship saving and loading against real files in a temporary folder and checks what
 * ends up on disk, in the controller's view and in the error stream. The tests take high-score
 * records, the progress step that stores earned extras, and the save slots through good, damaged
 * and unwritable files. Write failures are provoked with a folder where a file belongs or a file
 * where a folder belongs. The error stream gathers text for a whole test, so each comparison
 * covers every report so far, and an unchanged stream proves that a repeated failure stayed
 * silent.
 */
#include "app/saves/championship_persistence.hpp"
#include "app/saves/extras_file.hpp"
#include "data/utf8_path.hpp"
#include "frontend/model/controller.hpp"
#include "race/championship_save.hpp"
#include "tests/support/temp_dir.hpp"

#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sstream>

namespace varn {
namespace {

using test::TempDir;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace fs = std::filesystem;

// Members are built in declaration order and feed one another: save needs temp, files needs save,
// temp and errors, and records needs save. Reordering them would use a member before it is
// constructed.
struct Fixture {
    TempDir temp;
    fs::path save = temp / "saves";
    std::ostringstream errors;
    ChampionshipPersistence files{ChampionshipFiles{save, temp / "game", {}, save / "extras.cfg"}, errors};
    frontend::Controller controller;
    fs::path records = save / "championship" / "records.dat";

    // A championship that ended with the player out after the first round, with `points`.
    static race::ChampionshipState ended(std::uint32_t points)
    {
        race::ChampionshipState state(true, 2, "PAT", false);
        state.phase = race::ChampionshipPhase::out;
        // Points are held per actor, so the score has to go into the player's own entry.
        state.points[state.player_actor] = points;
        return state;
    }
};

TEST(ChampionshipPersistence, RecordsLoadAsDefaultsWhenMissingAndWithTheSentenceWhenDamaged)
{
    Fixture f;
    // A missing file counts as a good read: the defaults are shown and no error is set.
    f.files.load_records(f.controller);
    EXPECT_EQ(f.controller.view().championship_records(), race::default_championship_records());
    EXPECT_EQ(f.controller.view().championship_records_error(), "");
    fs::create_directories(f.records.parent_path());
    // The unnamed stream closes at the end of the statement, so the text is on disk before the
    // next load. It cannot create folders, hence the call before it.
    std::ofstream(f.records) << "damaged";
    f.files.load_records(f.controller);
    EXPECT_EQ(f.controller.view().championship_records(), race::default_championship_records());
    // The player sees a general sentence, while the error stream gets the path and the reader's
    // exact reason.
    EXPECT_EQ(f.controller.view().championship_records_error(),
              "Championship high scores could not be loaded.");
    EXPECT_EQ(f.errors.str(), display_path(f.records) + ": Championship records: invalid file size\n");
}

// The table is read at start-up, on every visit to its screen and when a championship's result is
// entered: the same damage is one line, the file named once; a new failure is a line of its own.
TEST(ChampionshipPersistence, ADamagedTableIsReportedOnceUntilItChanges)
{
    Fixture f;
    fs::create_directories(f.records.parent_path());
    std::ofstream(f.records) << "damaged";
    f.files.load_records(f.controller);
    f.files.load_records(f.controller);
    race::ChampionshipState const state = Fixture::ended(300);
    // A result cannot be entered into a table that does not read, so the step fails. The fault was
    // already reported by the first load, so no second line appears.
    EXPECT_FALSE(f.files.save_records(&state, f.controller));
    f.files.load_records(f.controller);
    std::string const line = display_path(f.records) + ": Championship records: invalid file size\n";
    EXPECT_EQ(f.errors.str(), line);

    // With the file gone the load succeeds with defaults, which also forgets the reported fault.
    // The same damage afterwards therefore counts as new and gives the line a second time.
    fs::remove(f.records);
    f.files.load_records(f.controller);
    EXPECT_EQ(f.controller.view().championship_records_error(), "");
    std::ofstream(f.records) << "damaged";
    f.files.load_records(f.controller);
    EXPECT_EQ(f.errors.str(), line + line) << "damaged again after a good read";
}

TEST(ChampionshipPersistence, ExcludedOrLowResultsCompleteTheStepWithoutWriting)
{
    {
        Fixture f;
        ExtrasState extras;
        // This flag alone keeps the result out: 384 points would rank, since 300 already reach the
        // first row in the retry test below.
        extras.code_flags[17] = true;
        f.controller.saves().set_extras(extras);
        race::ChampionshipState const state = Fixture::ended(384);
        // True means the step is finished, not that a file was written.
        EXPECT_TRUE(f.files.save_records(&state, f.controller));
        EXPECT_TRUE(f.files.records_saved());
        EXPECT_FALSE(fs::exists(f.records));
    }
    {
        Fixture f;
        // Zero points earn no row, so there is nothing to write even with no code flag set.
        race::ChampionshipState const state = Fixture::ended(0);
        EXPECT_TRUE(f.files.save_records(&state, f.controller));
        EXPECT_TRUE(f.files.records_saved());
        EXPECT_FALSE(fs::exists(f.records));
    }
}

TEST(ChampionshipPersistence, AFailedRecordsWriteIsRetriedWithTheSameTable)
{
    Fixture f;
    fs::create_directories(f.save);
    // The records folder cannot be created while a plain file holds its name. The save folder
    // itself must exist first, or this blocking file could not be written.
    std::ofstream(f.save / "championship") << "a file where the folder belongs";
    race::ChampionshipState const state = Fixture::ended(300);
    EXPECT_FALSE(f.files.save_records(&state, f.controller));
    EXPECT_EQ(f.controller.view().championship_error(),
              "Championship high scores could not be saved. Check storage and try again.");
    EXPECT_THAT(f.errors.str(), StartsWith("Championship records: "));
    // The step stays open after a failed write, which is what lets the second call try again.
    EXPECT_FALSE(f.files.records_saved());
    // The table with the player's row is shown at once.
    EXPECT_EQ(f.controller.view().championship_records().front().driver, "PAT");

    fs::remove(f.save / "championship");
    EXPECT_TRUE(f.files.save_records(&state, f.controller));
    EXPECT_TRUE(f.files.records_saved());
    // Read straight from disk, so the check does not depend on what the controller holds.
    race::ChampionshipRecords const written =
        race::read_championship_records(f.records, race::default_championship_records());
    // The failed attempt had already put the player's row into the shown table. A count of one
    // proves that the retry writes that table and does not enter the result again.
    EXPECT_EQ(
        std::count_if(written.begin(), written.end(), [](auto const& row) { return row.driver == "PAT"; }),
        1);
    // Done once per championship: a second call writes nothing more.
    fs::remove(f.records);
    // The file was just deleted, so any write would bring it back. Its absence shows that the
    // finished mark alone answers the call.
    EXPECT_TRUE(f.files.save_records(&state, f.controller));
    EXPECT_FALSE(fs::exists(f.records));
    // Starting a championship clears the finished mark, so the next result can be entered.
    f.files.begin_championship();
    EXPECT_FALSE(f.files.records_saved());
}

TEST(ChampionshipPersistence, ProgressSavesEarnedExtrasAndReportsAnUnwritableFile)
{
    Fixture f;
    race::ChampionshipState state(true, 2, "PAT", false);
    state.round = 11;
    state.race = 1;
    state.phase = race::ChampionshipPhase::complete;
    ExtrasState earned;
    // Works out the expected extras separately, starting from a default state, for comparison with
    // what save_progress stores.
    ASSERT_TRUE(state.update_earned_extras(earned)) << "a complete season earns something";

    fs::create_directories(f.save / "extras.cfg"); // a folder: the file cannot be written
    EXPECT_FALSE(f.files.save_progress(&state, f.controller));
    EXPECT_EQ(f.controller.view().championship_error(),
              "Championship progress could not be saved. Check free space and try again.");
    EXPECT_THAT(f.errors.str(), StartsWith("Championship: "));
    EXPECT_THAT(f.files.progress_failure(), HasSubstr("extras.cfg"))
        << "the shutdown's error line names the file";
    // The controller keeps the old extras when the write fails, so the game never shows as earned
    // what the disk does not hold.
    EXPECT_EQ(f.controller.view().extras(), ExtrasState{});

    // The blocking folder is empty, so a plain remove is enough to clear the way.
    fs::remove(f.save / "extras.cfg");
    EXPECT_TRUE(f.files.save_progress(&state, f.controller));
    // Success clears both the stored failure text and the sentence shown to the player.
    EXPECT_EQ(f.files.progress_failure(), "");
    EXPECT_EQ(f.controller.view().championship_error(), "");
    EXPECT_EQ(f.controller.view().championship(), state);
    EXPECT_EQ(load_extras(f.save / "extras.cfg"), earned);
    EXPECT_EQ(f.controller.view().extras(), earned);
    // With no championship there is nothing to save, and that counts as success.
    EXPECT_TRUE(f.files.save_progress(nullptr, f.controller));
}

TEST(ChampionshipPersistence, ASlotSavedIsReadBackByTheNextRun)
{
    Fixture f;
    race::ChampionshipState state(false, 1, "KIM", false);
    state.round = 3;
    f.controller.saves().set_championship(state, "");
    f.files.save_to_slot(state, f.controller);
    EXPECT_EQ(f.controller.view().championship_error(), "");
    EXPECT_TRUE(fs::exists(race::championship_slot_path(f.save, false, 0)));
    // Saving also refreshes the controller's slot list; no separate load_slots call is made here.
    ASSERT_TRUE(f.controller.view().championship_slots()[0].state);

    // A fresh controller holds nothing from the first one, so whatever it shows was read from the
    // files.
    frontend::Controller next;
    f.files.load_slots(next);
    // Must be an assertion that stops the test, because the next line dereferences the state.
    ASSERT_TRUE(next.view().championship_slots()[0].state);
    EXPECT_EQ(*next.view().championship_slots()[0].state, state);
    EXPECT_FALSE(next.view().championship_slots()[1].state);

    // A slot that cannot be written keeps the controller on the slot screen with the sentence.
    fs::remove_all(f.save / "championship");
    fs::create_directories(f.save);
    std::ofstream(f.save / "championship") << "x";
    f.files.save_to_slot(state, f.controller);
    EXPECT_EQ(f.controller.view().championship_error(),
              "Championship could not be saved. Check free space and try again.");
    EXPECT_THAT(f.errors.str(), StartsWith("Championship: "));
}

// The slots are read at start-up and again after every save into one: a damaged slot is one line
// naming its file and the fault, until its file reads well or fails otherwise; the slot list keeps
// the reader's reason.
TEST(ChampionshipPersistence, ADamagedSlotIsNamedOnceUntilItChanges)
{
    Fixture f;
    fs::path const damaged = race::championship_slot_path(f.save, false, 1);
    fs::path const other_variant = race::championship_slot_path(f.save, true, 3);
    fs::create_directories(damaged.parent_path());
    std::ofstream(damaged) << "damaged";
    race::ChampionshipState const state(false, 1, "KIM", false);
    // Writes a save of the false variant into a slot file of the true variant. The file is well
    // formed, and only its place is wrong.
    race::write_championship_save(other_variant, state);

    f.files.load_slots(f.controller);
    f.files.load_slots(f.controller);
    f.controller.saves().set_championship(state, "");
    // The third read of the slots, this time triggered by a save. Both faults stay at one line
    // each over all three reads.
    f.files.save_to_slot(state, f.controller);
    std::string const lines = display_path(damaged) + ": Championship save: invalid file size\n" +
                              display_path(other_variant) +
                              ": Championship save: slot belongs to the other championship variant\n";
    EXPECT_EQ(f.errors.str(), lines);
    EXPECT_EQ(f.controller.view().championship_slots()[1].error,
              display_path(damaged) + ": Championship save: invalid file size");
    EXPECT_TRUE(f.controller.view().championship_slots()[0].state) << "the save went to slot 1";

    fs::remove(damaged);
    // The deleted file reads as an empty slot without error, which resets that slot's report. The
    // misplaced save is still there and still known, so only the damaged slot adds a line below.
    f.files.load_slots(f.controller);
    EXPECT_EQ(f.controller.view().championship_slots()[1].error, "");
    std::ofstream(damaged) << "damaged";
    f.files.load_slots(f.controller);
    EXPECT_EQ(f.errors.str(), lines + display_path(damaged) + ": Championship save: invalid file size\n")
        << "damaged again after a good read";
}

} // namespace
} // namespace varn
