// Kill trials of the atomic saves: a child process saves a preferences file and a championship
// slot in a loop and is killed at a random instant; every trial must find each file complete
// (the old or the new content) and, once the next save has run, no temporary file beside it.
// VARN_SOAK_TRIALS sets the number of trials (300 by default).
#include "app/saves/preferences_file.hpp"
#include "race/championship_save.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

#include <array>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace varn {
namespace {

namespace fs = std::filesystem;

std::size_t trial_count()
{
    char const* const text = std::getenv("VARN_SOAK_TRIALS");
    return text != nullptr ? std::strtoul(text, nullptr, 10) : 300;
}

// The two versions each save alternates between.
struct Versions {
    std::array<Preferences, 2> preferences{default_preferences(), default_preferences()};
    std::array<race::ChampionshipState, 2> slots{race::ChampionshipState(false, 2, "FIRST", false),
                                                 race::ChampionshipState(true, 5, "SECOND", false)};
    Versions()
    {
        preferences[1].graphics_detail = 2;
        preferences[1].split_vertical = true;
    }
};

std::vector<std::string> temporaries(fs::path const& directory)
{
    std::vector<std::string> names;
    for (auto const& entry : fs::directory_iterator(directory)) {
        std::string const name = entry.path().filename().string();
        if (name.find(".tmp-") != std::string::npos) {
            names.push_back(name);
        }
    }
    return names;
}

// Saves both files in turn until killed; after the first pair it writes one byte to `started`,
// so that the kill lands in the loop and not in the child's start-up.
[[noreturn]] void save_forever(fs::path const& preferences, fs::path const& root, Versions const& versions,
                               int started)
{
    for (std::size_t i = 0;; ++i) {
        try {
            save_preferences(preferences, versions.preferences[i % 2]);
            race::save_championship(root, 0, versions.slots[i % 2]);
        } catch (...) {
            ::_exit(3);
        }
        if (i == 0 && (::write(started, "s", 1) != 1 || ::close(started) != 0)) {
            ::_exit(4);
        }
    }
}

TEST(StateFilesSoak, AKilledSaveLeavesTheOldOrNewFileAndTheNextSaveClearsItsTemporaries)
{
    test::TempDir temp;
    Versions const versions;
    fs::path const preferences = temp / "preferences.cfg";
    fs::path const root = temp.path();
    fs::path const slot = race::championship_slot_path(root, false, 0);
    save_preferences(preferences, versions.preferences[0]);
    race::save_championship(root, 0, versions.slots[0]);

    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delay_us(0, 4000);
    std::size_t const trials = trial_count();
    std::size_t caught_inside_a_save = 0;
    for (std::size_t trial = 0; trial < trials; ++trial) {
        int started[2];
        ASSERT_EQ(::pipe(started), 0);
        pid_t const parent = ::getpid();
        pid_t const child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            test::end_with_parent(parent);
            ::close(started[0]);
            save_forever(preferences, root, versions, started[1]);
        }
        ::close(started[1]);
        char byte = 0;
        ASSERT_EQ(::read(started[0], &byte, 1), 1)
            << "the saving child ended before its first saves, trial " << trial;
        ::close(started[0]);
        ::usleep(static_cast<useconds_t>(delay_us(random)));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child ended by itself, trial " << trial;

        Preferences const loaded = load_preferences(preferences);
        EXPECT_TRUE(loaded == versions.preferences[0] || loaded == versions.preferences[1])
            << "trial " << trial;
        std::optional<race::ChampionshipState> const state = race::read_championship_save(slot);
        ASSERT_TRUE(state.has_value()) << "trial " << trial;
        EXPECT_TRUE(*state == versions.slots[0] || *state == versions.slots[1]) << "trial " << trial;

        if (!temporaries(root).empty() || !temporaries(slot.parent_path()).empty()) {
            ++caught_inside_a_save;
        }
        // The next save of each file takes what the killed one left.
        save_preferences(preferences, loaded);
        race::save_championship(root, 0, *state);
        EXPECT_EQ(temporaries(root), std::vector<std::string>{}) << "trial " << trial;
        EXPECT_EQ(temporaries(slot.parent_path()), std::vector<std::string>{}) << "trial " << trial;
    }
    // Otherwise the trials never interrupted a save and proved nothing.
    if (trials >= 100) {
        EXPECT_GT(caught_inside_a_save, 0u);
    }
    RecordProperty("kills_inside_a_save", static_cast<int>(caught_inside_a_save));
}

} // namespace
} // namespace varn
