/*
 * Checks what save_time_trial does with the records and the ghost of a finished run, and in what
 * order. Book plays the records side: it logs each call and keeps what was written and published.
 * The fixture supplies temporary folders, a ghost for track 4 and the notice, failure and error
 * outputs, and save() passes them all on with a lap time. The tests then compare the call log, the
 * files on disk and the messages. The order matters most: the record is written first, and the
 * ghost file follows.
 */
#include "data/utf8_path.hpp"
#include "session/time_trial_save.hpp"
#include "tests/support/temp_dir.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace varn {
namespace {

using test::TempDir;

// Keeps what the save asks of the records side, in order.
struct Book final : TimeTrialRecordBook {
    TrackRecords records() const override
    {
        calls.push_back("records");
        // With no records held the call fails by exception, which lets a test see how the save
        // deals with an error from the records side.
        if (!held) {
            throw std::bad_optional_access{};
        }
        return *held;
    }
    bool offer_lap(TrackRecords& records, std::uint32_t track, std::string_view driver, std::uint32_t car,
                   std::uint32_t lap_ms, bool ineligible) override
    {
        calls.push_back("offer " + std::to_string(lap_ms));
        // A lap has to be strictly faster: 90000 ms against a record of 90000 ms is refused.
        if (ineligible || lap_ms >= records[track].time_ms) {
            return false;
        }
        // Changes the table passed in by the caller and not `held`, so an improvement reaches this
        // object only through write() and publish().
        records[track] = TrackRecord{lap_ms, std::string(driver), car, "CODE"};
        return true;
    }
    void write(std::filesystem::path const& file, TrackRecords const& records) override
    {
        calls.push_back("write " + display_path(file.filename()));
        written_file = file;
        written = records;
        // Looks for the ghost file beside the records at the very moment they are written, which
        // is how the order of the two writes is observed. The name fits the fixture's track 4.
        ghost_file_at_write = std::filesystem::exists(file.parent_path() / "track-4.ghost");
    }
    void publish(TrackRecords const& records, std::optional<std::uint32_t> improved) override
    {
        calls.push_back("publish");
        published = records;
        improved_track = improved;
    }

    std::optional<TrackRecords> held = TrackRecords{};
    // Mutable because records() is const but must still log its call.
    mutable std::vector<std::string> calls;
    std::filesystem::path written_file;
    std::optional<TrackRecords> written;
    std::optional<TrackRecords> published;
    std::optional<std::uint32_t> improved_track;
    bool ghost_file_at_write = false;
};

// The fixture's ghost once a 120 ms lap has been driven: its best run is new and unsaved.
void drive_a_ghost_lap(race::TimeTrialGhost& ghost)
{
    race::SessionEvent const start = race::SessionEvent::clock_started;
    race::SessionEvent const lap = race::SessionEvent::lap_completed;
    // The clock starts at 40, the loop adds samples at 80 and 120, and the lap ends at 160, which
    // agrees with the lap time of 160 - 40 = 120 ms passed at the end.
    ghost.advance(40, {}, &start, 1, 0);
    for (std::uint64_t now = 80; now < 160; now += 40) {
        ghost.advance(now, {}, nullptr, 0, 0);
    }
    ghost.advance(160, {}, &lap, 1, 120);
}

struct TimeTrialSaveTest : testing::Test {
    TimeTrialSaveTest()
    {
        std::filesystem::create_directories(roots.game_data); // the read-only roots exist
        std::filesystem::create_directories(roots.resource_data);
        // Every track starts at 90000 ms, so a lap of 50000 ms beats the record and one of 95000
        // ms does not.
        for (TrackRecord& record : book.held.value()) {
            record = TrackRecord{90000, "DEFAULT", 0, ""};
        }
    }
    bool save(race::TimeTrialGhost* g, std::uint32_t lap_ms)
    {
        // The outcome is always for track 4 and car 2 and is marked eligible, so the lap time
        // alone decides whether the record improves.
        return save_time_trial(g, TimeTrialOutcome{4, 2, "ANNA", lap_ms, false}, roots, book, notice, failure,
                               errors);
    }

    // Must stay above roots, whose paths are built from it.
    TempDir dir;
    TimeTrialSaveRoots roots{dir / "save", dir / "game", dir / "resources"};
    race::TimeTrialGhost ghost{4, 2, 1, "ANNA"};
    Book book;
    // The outputs begin with old text, so a test can tell a message that was cleared or replaced
    // from one that was left untouched.
    std::string notice = "old notice";
    std::string failure = "old failure";
    std::ostringstream errors;
};

TEST_F(TimeTrialSaveTest, OtherRaceModesSaveNothing)
{
    // Without a ghost there is nothing to save, which counts as success and leaves even the old
    // notice standing.
    EXPECT_TRUE(save(nullptr, 50000));
    EXPECT_TRUE(book.calls.empty());
    EXPECT_EQ(notice, "old notice");
}

TEST_F(TimeTrialSaveTest, ImprovedRecordIsWrittenThenShown)
{
    EXPECT_TRUE(save(&ghost, 50000));
    EXPECT_EQ(book.calls,
              (std::vector<std::string>{"records", "offer 50000", "write records.dat", "publish"}));
    EXPECT_EQ(book.written_file, dir / "save" / "time-trial" / "records.dat");
    EXPECT_EQ(book.written.value()[4].time_ms, 50000u);
    EXPECT_EQ(book.published, book.written);
    EXPECT_EQ(book.improved_track, 4u);
    EXPECT_TRUE(notice.empty());
    EXPECT_TRUE(errors.str().empty());
}

TEST_F(TimeTrialSaveTest, TheRecordIsWrittenBeforeTheGhost)
{
    drive_a_ghost_lap(ghost);
    // The ghost needs an unsaved run here, otherwise no ghost file would be due and the order
    // could not be tested.
    ASSERT_TRUE(ghost.dirty());
    EXPECT_TRUE(save(&ghost, 50000));
    EXPECT_FALSE(book.ghost_file_at_write) << "a kill between the two writes must not leave the ghost alone";
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "save" / "time-trial" / "track-4.ghost"));
    EXPECT_FALSE(ghost.dirty());
    EXPECT_TRUE(failure.empty());
}

TEST_F(TimeTrialSaveTest, AGhostThatCannotBeWrittenKeepsTheRecordWrittenAndShown)
{
    drive_a_ghost_lap(ghost);
    // A directory already sitting at the ghost's path makes writing that file fail, while the
    // records file next to it can still be written.
    std::filesystem::create_directories(dir / "save" / "time-trial" / "track-4.ghost");
    EXPECT_FALSE(save(&ghost, 50000));
    EXPECT_EQ(book.calls,
              (std::vector<std::string>{"records", "offer 50000", "write records.dat", "publish"}));
    EXPECT_EQ(book.written.value()[4].time_ms, 50000u);
    EXPECT_EQ(book.published, book.written);
    EXPECT_EQ(book.improved_track, 4u);
    // The run stays marked as unsaved after the failed write, so it is not mistaken for one
    // already on disk.
    EXPECT_TRUE(ghost.dirty());
    EXPECT_EQ(notice, time_trial_save_failed);
    // The ghost's own message, naming its file.
    EXPECT_NE(failure.find("track-4.ghost"), std::string::npos) << failure;
    EXPECT_EQ(errors.str(), "Time Trial: " + failure + "\n");
}

TEST_F(TimeTrialSaveTest, SlowerLapOrNoLapKeepsTheRecords)
{
    EXPECT_TRUE(save(&ghost, 95000));
    // Records that did not change are still published, but without a write and without an improved
    // track.
    EXPECT_EQ(book.calls, (std::vector<std::string>{"records", "offer 95000", "publish"}));
    EXPECT_FALSE(book.improved_track);

    // No completed lap: nothing is offered, so a 0 ms lap never becomes a record.
    book.calls.clear();
    EXPECT_TRUE(save(&ghost, 0));
    EXPECT_EQ(book.calls, (std::vector<std::string>{"records", "publish"}));
    EXPECT_EQ(book.published, book.held);
    EXPECT_FALSE(book.improved_track);
}

TEST_F(TimeTrialSaveTest, FailuresLeaveANotice)
{
    // A save folder inside the read-only game data is refused by the path check.
    roots.save_data = roots.game_data / "inside";
    EXPECT_FALSE(save(&ghost, 50000));
    EXPECT_TRUE(book.calls.empty()); // refused before anything is read or written
    EXPECT_EQ(notice, time_trial_save_failed);
    EXPECT_EQ(failure, "Writable paths must be outside the read-only game-data root: " +
                           display_path(roots.save_data / "time-trial"));
    EXPECT_EQ(errors.str(), "Time Trial: " + failure + "\n");

    // The valid folder is restored so that the missing records are the one cause of the second
    // failure.
    roots.save_data = dir / "save";
    book.held.reset(); // the front end holds no records
    // The stream gathers text across calls and has to be emptied before its beginning is checked
    // again.
    errors.str("");
    EXPECT_FALSE(save(&ghost, 50000));
    EXPECT_EQ(notice, time_trial_save_failed);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the rest of the message open.
    EXPECT_EQ(errors.str().rfind("Time Trial: ", 0), 0u);
    // Neither of the two failed saves got as far as publishing.
    EXPECT_FALSE(book.published);
}

} // namespace
} // namespace varn
