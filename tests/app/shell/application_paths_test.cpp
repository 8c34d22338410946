/*
 * Checks how the program settles its read-only data roots and its writable paths, and that nothing
 * writable may land inside a root. Most tests build a throwaway Tree, change one or two fields of
 * its valid options and pass them to resolve_paths, comparing the resulting paths or the full
 * error text. Tests that depend on the user-data directory change the environment through a scoped
 * guard, so later tests see the old values again. The last two tests call the path helpers
 * directly.
 */
#include "app/shell/application_paths.hpp"
#include "app/shell/options.hpp"
#include "data/utf8_path.hpp"
#include "tests/support/platform.hpp"
#include "tests/support/temp_dir.hpp"

#include <SDL3/SDL.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>

namespace varn {
namespace {

using test::TempDir;
using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

// Sets or removes a variable in the environment SDL reads, restoring it afterwards.
class ScopedEnvironment {
  public:
    ScopedEnvironment(char const* name, std::optional<std::string> const& value) : name_(name)
    {
        // The old value is copied before set() changes the variable, as the returned pointer
        // belongs to the environment and may not outlive the change.
        if (char const* old = SDL_getenv(name)) {
            old_ = old;
        }
        set(value);
    }
    // If the variable did not exist before, old_ is empty and set() removes it again.
    ~ScopedEnvironment() { set(old_); }
    ScopedEnvironment(ScopedEnvironment const&) = delete;
    ScopedEnvironment& operator=(ScopedEnvironment const&) = delete;

  private:
    void set(std::optional<std::string> const& value)
    {
        // An empty string and no value are different cases: "" leaves the variable present but
        // empty, while nullopt removes it. The tests below rely on both.
        if (value) {
            SDL_SetEnvironmentVariable(SDL_GetEnvironment(), name_, value->c_str(), true);
        } else {
            SDL_UnsetEnvironmentVariable(SDL_GetEnvironment(), name_);
        }
    }

    // Only the pointer is kept and the destructor uses it again, so the name must outlive this
    // object; the string literals passed here do.
    char const* name_;
    std::optional<std::string> old_;
};

std::string const inside_root = "Writable paths must be outside the read-only game-data root: ";

// The order of the members matters: data and bundled are built from temp, so temp has to be
// declared before them.
struct Tree {
    TempDir temp;
    std::filesystem::path data = temp / "data";
    std::filesystem::path bundled = temp / "bundled";
    Tree()
    {
        std::filesystem::create_directories(data / "sub");
        std::filesystem::create_directories(bundled);
    }
    // Gives options that resolve without error: an existing data root, with the preferences file
    // and state directory beside it. Neither of those two is created, so a test can check that
    // resolving leaves the disk alone.
    Options options() const
    {
        Options options;
        options.data_root = data;
        options.config = temp / "prefs" / "preferences.cfg";
        options.state_dir = temp / "state";
        return options;
    }
};

TEST(ApplicationPaths, ExplicitPathsNeedNoUserDirectory)
{
    Tree tree;
    // An empty XDG_DATA_HOME is an error once the user directory is needed, so success here shows
    // that it was not looked up.
    ScopedEnvironment xdg("XDG_DATA_HOME", "");
    auto options = tree.options();
    // The detour through "sub/.." must be gone from the result, which is compared with the
    // canonical path.
    options.data_root = tree.data / "sub" / "..";
    auto const paths = resolve_paths(options, tree.bundled);
    EXPECT_EQ(paths.game_data_root, std::filesystem::canonical(tree.data));
    EXPECT_EQ(paths.bundled_data_root, std::filesystem::canonical(tree.bundled));
    EXPECT_EQ(paths.preferences_file, options.config);
    EXPECT_EQ(paths.save_data_root, options.state_dir);
    EXPECT_FALSE(std::filesystem::exists(options.state_dir)) << "nothing is created";
}

TEST(ApplicationPaths, GameDataRootMustBeADirectory)
{
    Tree tree;
    test::write_file(tree.temp / "file", "");
    // A plain file is refused with the same message as a path that does not exist.
    for (auto const& root : {tree.temp / "file", tree.temp / "missing"}) {
        auto options = tree.options();
        options.data_root = root;
        EXPECT_THAT(
            [&] { resolve_paths(options, {}); },
            ThrowsMessage<std::runtime_error>("Game-data root is not a directory: " + display_path(root)));
    }
    auto options = tree.options();
    // A relative root is reported as an absolute path under the current directory, so the message
    // shows where the program looked.
    options.data_root = "relative-missing";
    EXPECT_THAT([&] { resolve_paths(options, {}); },
                ThrowsMessage<std::runtime_error>(
                    "Game-data root is not a directory: " +
                    display_path(std::filesystem::current_path() / "relative-missing")));
}

TEST(ApplicationPaths, FallsBackToTheBundledData)
{
    Tree tree;
    auto options = tree.options();
    // With no data root chosen, the bundled copy fills both roles, so both results name the same
    // directory; without a bundled copy either, resolving fails.
    options.data_root.clear();
    auto const paths = resolve_paths(options, tree.bundled);
    EXPECT_EQ(paths.game_data_root, std::filesystem::canonical(tree.bundled));
    EXPECT_EQ(paths.bundled_data_root, std::filesystem::canonical(tree.bundled));
    EXPECT_THAT([&] { resolve_paths(options, {}); },
                ThrowsMessage<std::runtime_error>(
                    "Bundled game data is missing; rebuild the game or select --data-root DIR"));
}

TEST(ApplicationPaths, TheSampleKitServesOnlyWithoutOtherGameData)
{
    Tree tree;
    std::filesystem::path const sample = tree.temp / "sample";
    std::filesystem::create_directories(sample);
    auto options = tree.options();

    // The player's data is the only root: the sample kit is never searched beside it.
    auto paths = resolve_paths(options, {}, sample);
    EXPECT_EQ(paths.game_data_root, std::filesystem::canonical(tree.data));
    EXPECT_TRUE(paths.bundled_data_root.empty());

    options.data_root.clear();
    paths = resolve_paths(options, tree.bundled, sample);
    EXPECT_EQ(paths.game_data_root, std::filesystem::canonical(tree.bundled)) << "a bundled copy wins";
    EXPECT_EQ(paths.bundled_data_root, std::filesystem::canonical(tree.bundled));

    // The sample kit becomes the game-data root only when both other sources are empty, and it is
    // not reported as bundled data.
    paths = resolve_paths(options, {}, sample);
    EXPECT_EQ(paths.game_data_root, std::filesystem::canonical(sample));
    EXPECT_TRUE(paths.bundled_data_root.empty());

    // As the game-data root it is read-only like any other.
    options.state_dir = sample / "saves";
    EXPECT_THAT([&] { resolve_paths(options, {}, sample); },
                ThrowsMessage<std::runtime_error>(inside_root + display_path(options.state_dir)));
}

TEST(ApplicationPaths, UserDataDirectoryFromTheEnvironment)
{
    Tree tree;
    auto options = tree.options();
    // With both paths cleared, the preferences file and the saves have to come from the user-data
    // directory.
    options.config.clear();
    options.state_dir.clear();
    {
        ScopedEnvironment xdg("XDG_DATA_HOME", display_path(tree.temp / "xdg"));
        auto const paths = resolve_paths(options, {});
        EXPECT_EQ(paths.preferences_file, tree.temp / "xdg" / "varn" / "varn" / "preferences.cfg");
        EXPECT_EQ(paths.save_data_root, tree.temp / "xdg" / "varn" / "varn" / "saves");
    }
    {
        // A relative value is used as it stands, not made absolute.
        ScopedEnvironment xdg("XDG_DATA_HOME", "relative");
        EXPECT_EQ(resolve_paths(options, {}).save_data_root,
                  std::filesystem::path("relative/varn/varn/saves"));
    }
    {
        ScopedEnvironment xdg("XDG_DATA_HOME", std::nullopt);
        ScopedEnvironment home("HOME", display_path(tree.temp / "home"));
        // Only the preferences file is left to the environment here; the state directory given
        // explicitly must come back unchanged.
        auto with_state = options;
        with_state.state_dir = tree.temp / "state";
        auto const paths = resolve_paths(with_state, {});
        // Where the platform keeps a program's data of each user: on Windows the roaming
        // application data folder, whatever HOME says.
        EXPECT_EQ(paths.preferences_file, (test::windows_build ? test::roaming_app_data_folder()
                                                               : tree.temp / "home" / ".local" / "share") /
                                              "varn" / "varn" / "preferences.cfg");
        EXPECT_EQ(paths.save_data_root, with_state.state_dir);
    }
    {
        ScopedEnvironment xdg("XDG_DATA_HOME", "");
        // One unset path is enough to need the user directory: the state directory is still empty,
        // so the empty variable is refused even though the preferences file is given.
        auto with_config = options;
        with_config.config = tree.temp / "p.cfg";
        EXPECT_THAT([&] { resolve_paths(with_config, {}); },
                    ThrowsMessage<std::runtime_error>("XDG_DATA_HOME must name a user-data directory"));
    }
}

TEST(ApplicationPaths, RefusesWritablePathsInsideTheReadOnlyRoots)
{
    Tree tree;
    struct Case {
        // A pointer to member lets one loop put the path into a different option for each case.
        std::filesystem::path Options::*member;
        std::filesystem::path path;
    };
    // The root itself counts as inside, as does a path whose folders do not exist yet. The trace
    // path goes through "sub/.." and still ends up in the data root.
    std::vector<Case> cases{
        {&Options::state_dir, tree.data},
        {&Options::state_dir, tree.data / "sub"},
        {&Options::state_dir, tree.data / "missing" / "deeper"},
        {&Options::screenshot, tree.bundled / "shot.png"},
        {&Options::trace, tree.data / "sub" / ".." / "trace.csv"},
    };
    if (!test::windows_build) { // wine makes no symbolic links
        // The link lies outside the data root but leads into it, so comparing the paths as written
        // would let it through.
        std::filesystem::create_directory_symlink(tree.data / "sub", tree.temp / "link");
        cases.push_back({&Options::state_dir, tree.temp / "link"});
        cases.push_back({&Options::config, tree.temp / "link" / "p.cfg"});
    }
    for (auto const& [member, path] : cases) {
        auto options = tree.options();
        options.*member = path;
        // The message repeats the path as the option gave it, with its ".." or link unresolved.
        EXPECT_THAT([&] { resolve_paths(options, tree.bundled); },
                    ThrowsMessage<std::runtime_error>(inside_root + display_path(path)));
    }
    auto options = tree.options();
    options.config = tree.temp / "new" / "p.cfg";
    options.screenshot = tree.temp / "shot.png";
    EXPECT_NO_THROW(resolve_paths(options, tree.bundled));
}

TEST(ApplicationPaths, CheckWritablePath)
{
    Tree tree;
    // An empty path stands for an option that was not given and passes.
    EXPECT_NO_THROW(check_writable_path({}, tree.data, tree.bundled));
    EXPECT_NO_THROW(check_writable_path(tree.temp.path(), tree.data, tree.bundled)) << "beside the roots";
    EXPECT_NO_THROW(check_writable_path(tree.temp / "database", tree.data, {}));
    EXPECT_THAT([&] { check_writable_path(tree.bundled / "x", tree.data, tree.bundled); },
                ThrowsMessage<std::runtime_error>(inside_root + display_path(tree.bundled / "x")));
    // An empty root is skipped and must not stop the check against the other one.
    EXPECT_THAT([&] { check_writable_path(tree.data, {}, tree.data); },
                ThrowsMessage<std::runtime_error>(inside_root + display_path(tree.data)));
}

TEST(ApplicationPaths, CreateParentDirectoriesAndMegaModels)
{
    TempDir temp;
    auto const previous = std::filesystem::current_path();
    // A bare file name has no parent, so nothing may be created. The working directory is moved
    // into the empty temp folder so that a stray folder would show up there, and is put back
    // before the checks because it belongs to the whole process.
    std::filesystem::current_path(temp.path());
    create_parent_directories("shot.png");
    std::filesystem::current_path(previous);
    EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
    create_parent_directories(temp / "a" / "b" / "c" / "shot.png");
    EXPECT_TRUE(std::filesystem::is_directory(temp / "a" / "b" / "c"));
    EXPECT_FALSE(std::filesystem::exists(temp / "a" / "b" / "c" / "shot.png"));
    // A folder that cannot be made is named with the system's reason, not the library's own text.
    test::write_file(temp / "file", "");
    // A plain file stands where a folder is needed. The message names the whole parent folder
    // asked for, "file/sub", not the part that blocked it.
    EXPECT_THAT([&] { create_parent_directories(temp / "file" / "sub" / "shot.png"); },
                ThrowsMessage<std::runtime_error>("Cannot create folder " +
                                                  display_path(temp / "file" / "sub") + ": Not a directory"));

    // Detail levels 0 to 3 have no mega models folder and yield an empty path; level 4 is the
    // first tested that has one.
    for (std::uint32_t detail = 0; detail < 4; ++detail) {
        EXPECT_TRUE(mega_models_root(detail).empty()) << detail;
    }
    EXPECT_EQ(mega_models_root(4), application_resources_root() / "models/mega");
    EXPECT_EQ(application_resources_root().filename(), "assets");
}

} // namespace
} // namespace varn
