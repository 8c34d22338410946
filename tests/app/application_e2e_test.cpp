// The running program as a subprocess: start-up line, title frames, the first menu, screenshot and
// shutdown.
#include "data/image_decode.hpp"
#include "tests/support/process.hpp"
#include "tests/support/sample_root.hpp"
#include "tests/support/temp_dir.hpp"

#include <cstdlib>
#include <cstring>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sstream>

namespace varn {
namespace {

using test::TempDir;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace fs = std::filesystem;

// A run on the sample data with its own preferences file and state directory; windowed unless asked.
struct Program {
    // When false, the --fullscreen option is left out altogether rather than set to on, so the
    // choice falls to the program.
    bool windowed = true;
    // Declared before config and state: members are initialized in declaration order, and both
    // paths are built from this folder.
    TempDir temp;
    fs::path data = test::sample_data_root();
    fs::path config = temp / "prefs.cfg";
    fs::path state = temp / "state";

    // The arguments go in as the window mode, then the data, preferences and state paths, then the
    // test's own options. Coming last lets a test give an option again: the unwritable-file test
    // passes a second --config and expects the error to name that later path.
    test::ProcessResult operator()(std::vector<std::string> extra) const
    {
        test::ProcessRequest request;
        request.program = test::varn_executable();
        request.arguments = {"--data-root",   data.string(), "--config",
                             config.string(), "--state-dir", state.string()};
        if (windowed) {
            request.arguments.insert(request.arguments.begin(), {"--fullscreen", "off"});
        }
        request.arguments.insert(request.arguments.end(), extra.begin(), extra.end());
        // SDL's dummy audio driver opens without sound hardware, so the tests can expect
        // audio_active=1 on a machine with no sound card.
        request.environment = {{"SDL_AUDIO_DRIVER", "dummy"}};
        return test::run_process(request);
    }
};

// Pixels are packed four bytes each, red, green, blue, alpha, with no padding between rows. Both
// loaders below must keep that layout, because at() works out its offset from the width alone.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;

    // No bounds are checked, so the caller keeps x and y inside the picture. In a picture 1280
    // wide, (8, 8) lies at byte (8 * 1280 + 8) * 4 = 40992.
    std::uint8_t const* at(int x, int y) const
    {
        return rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4;
    }
};

// A file that cannot be opened records a failure and gives an empty picture of width 0. The tests
// that go on to read pixels assert the width first, so they stop before at() reaches into an empty
// vector.
Image read_png(fs::path const& file)
{
    png_image image{};
    // libpng's simplified reader wants the structure zeroed and its version set before the first
    // call, and refuses it otherwise.
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, file.string().c_str()) == 0) {
        ADD_FAILURE() << image.message;
        return {};
    }
    // Asks libpng to convert whatever the file holds to 8-bit RGBA. It must be set before
    // PNG_IMAGE_SIZE, which works out the buffer size from the format.
    image.format = PNG_FORMAT_RGBA;
    Image result{static_cast<int>(image.width), static_cast<int>(image.height),
                 std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
    // A row stride of 0 selects the smallest stride for the format, which is the packed layout
    // that Image expects.
    EXPECT_NE(png_image_finish_read(&image, nullptr, result.rgba.data(), 0, nullptr), 0) << image.message;
    png_image_free(&image);
    return result;
}

// A picture of the original UI artwork beside the program.
Image ui_picture(char const* name)
{
    std::string const bytes =
        test::read_file(test::varn_executable().parent_path() / "assets" / "ui" / "original" / name);
    SurfacePtr const surface =
        decode_webp({reinterpret_cast<std::uint8_t const*>(bytes.data()), bytes.size()});
    Image result{surface->w, surface->h,
                 std::vector<std::uint8_t>(static_cast<std::size_t>(surface->w) * surface->h * 4)};
    // Rows are copied one at a time because a surface's pitch may be larger than width * 4; one
    // block copy would then shift the later rows. Taking four bytes a pixel relies on decode_webp
    // giving 32-bit pixels in the channel order of read_png, since the tests compare the two byte
    // by byte.
    for (int y = 0; y < surface->h; ++y) {
        std::memcpy(result.rgba.data() + static_cast<std::size_t>(y) * surface->w * 4,
                    static_cast<std::uint8_t const*>(surface->pixels) +
                        static_cast<std::size_t>(y) * surface->pitch,
                    static_cast<std::size_t>(surface->w) * 4);
    }
    return result;
}

// The colour is the same all around (x, y), so filtering cannot blur it.
bool uniform_around(Image const& image, int x, int y)
{
    // Covers the 7 by 7 square centred on the point, comparing red, green and blue but not alpha.
    // The point must lie at least 3 pixels from each edge; the callers' grids start at 8 and end
    // short of the far edges by more than that.
    for (int dy = -3; dy <= 3; ++dy) {
        for (int dx = -3; dx <= 3; ++dx) {
            if (std::memcmp(image.at(x + dx, y + dy), image.at(x, y), 3) != 0) {
                return false;
            }
        }
    }
    return true;
}

// The lines of the start-up report, from "VARN native startup: " on.
std::vector<std::string> startup_lines(std::string const& out)
{
    std::vector<std::string> lines;
    // Without the marker find() gives npos, and the min() turns that into the end of the text. The
    // result is then an empty list instead of an exception from substr().
    std::istringstream stream(out.substr(std::min(out.find("VARN native startup: "), out.size())));
    // getline drops the line ends and yields no extra empty line after a final newline, which the
    // exact count of five lines below depends on.
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST(Application, ShowsTheWideTitleAndSavesItsLastFrame)
{
    Program const run;
    fs::path const shot = run.temp / "shots" / "title.png"; // its directory is made
    auto const result = run({"--frames", "3", "--screenshot", shot.string()});
    ASSERT_EQ(result.exit_code, 0) << result.err;

    std::vector<std::string> const lines = startup_lines(result.out);
    ASSERT_EQ(lines.size(), 5u) << result.out;
    // The check stops at "vsync=" and resumes after its value, because the presentation mode
    // depends on the machine's display driver.
    EXPECT_THAT(lines[0], StartsWith("VARN native startup: 1280x720 fullscreen=0 vsync="));
    EXPECT_THAT(lines[0], HasSubstr(" fps_limit=120 volume=1 mute=0 audio_active=1 offline=0"));
    EXPECT_EQ(lines[1], "Data: " + fs::weakly_canonical(run.data).string());
    // Both sides are made canonical, so a different spelling of the same folder, through a
    // symbolic link for example, still matches.
    EXPECT_EQ(fs::weakly_canonical(lines[2].substr(std::string("Resources: ").size())),
              fs::weakly_canonical(test::varn_executable().parent_path() / "assets"));
    EXPECT_EQ(lines[3], "Preferences: " + run.config.string());
    EXPECT_EQ(lines[4], "Save data: " + run.state.string());
    EXPECT_FALSE(fs::exists(run.config)); // read, never written without --save-settings

    // A window that is not 4:3 shows the wide title artwork over the whole window.
    Image const frame = read_png(shot);
    // The sizes are asserted because the loop below reads both pictures at the same coordinates
    // with fixed bounds.
    ASSERT_EQ(frame.width, 1280);
    ASSERT_EQ(frame.height, 720);
    Image const title = ui_picture("title-wide.webp");
    ASSERT_EQ(title.width, 1280);
    ASSERT_EQ(title.height, 720);
    int compared = 0;
    // Samples a grid of 79 by 44 points, 3476 in all: x runs from 8 to 1256 and y from 8 to 696.
    for (int y = 8; y < 712; y += 16) {
        for (int x = 8; x < 1272; x += 16) {
            if (!uniform_around(title, x, y)) {
                continue;
            }
            for (int c = 0; c < 3; ++c) {
                // Allows small rounding differences from drawing the artwork: where the artwork
                // has 200, a channel from 197 to 203 passes and 204 fails.
                EXPECT_NEAR(frame.at(x, y)[c], title.at(x, y)[c], 3) << x << "," << y;
            }
            ++compared;
        }
    }
    // Points in detailed areas are skipped, so without this minimum the test could pass having
    // compared almost nothing.
    EXPECT_GT(compared, 500);
}

TEST(Application, ShowsTheTitlePictureOnAFourByThreeWindow)
{
    Program const run;
    fs::path const shot = run.temp / "title.png";
    // 640 by 480 is exactly 4:3 (640 * 3 = 480 * 4), so the frame is compared with title.webp
    // instead of the wide artwork.
    auto const result = run({"--frames", "3", "--resolution", "640x480", "--screenshot", shot.string()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    Image const frame = read_png(shot);
    ASSERT_EQ(frame.width, 640);
    ASSERT_EQ(frame.height, 480);
    Image const title = ui_picture("title.webp");
    int compared = 0;
    // The same spacing on the smaller frame gives 39 by 29 points, 1131 in all, so the minimum of
    // 500 below asks for nearly half of them.
    for (int y = 8; y < 472; y += 16) {
        for (int x = 8; x < 632; x += 16) {
            if (!uniform_around(title, x, y)) {
                continue;
            }
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(frame.at(x, y)[c], title.at(x, y)[c], 3) << x << "," << y;
            }
            ++compared;
        }
    }
    EXPECT_GT(compared, 500);
}

TEST(Application, ReachesTheLanguageMenuOfTheSampleData)
{
    // Five seconds of title, the copyright screen while the front end loads and three seconds
    // more, then the language screen with its roll: about ten seconds at 20 frames a second.
    Program const run;
    fs::path const shot = run.temp / "menu.png";
    // 240 frames at 20 a second last twelve seconds, about two more than the way to the menu
    // takes. Without the limit the frames could run out while the title is still showing.
    auto const result = run({"--frames", "240", "--fps-limit", "20", "--graphics-detail", "3", "--resolution",
                             "640x480", "--screenshot", shot.string()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    Image const frame = read_png(shot);
    ASSERT_EQ(frame.width, 640);
    Image const title = ui_picture("title.webp");
    Image const copyright = ui_picture("cpyright.webp");
    // The menu is recognised by what it is not: the frame must differ from both earlier pictures
    // at more than 300 of the 1131 points. Here the points are not filtered and the bytes must
    // match exactly to count as equal.
    int differs_from_title = 0;
    int differs_from_copyright = 0;
    for (int y = 8; y < 472; y += 16) {
        for (int x = 8; x < 632; x += 16) {
            differs_from_title += std::memcmp(frame.at(x, y), title.at(x, y), 3) != 0 ? 1 : 0;
            differs_from_copyright += std::memcmp(frame.at(x, y), copyright.at(x, y), 3) != 0 ? 1 : 0;
        }
    }
    EXPECT_GT(differs_from_title, 300);
    EXPECT_GT(differs_from_copyright, 300);
}

TEST(Application, OfflineAudioMixesInMemoryAndReportsTheServiceActive)
{
    Program const run;
    // The title test expects offline=0 from the same dummy driver, so the option alone accounts
    // for offline=1 here, and the service must still count as active.
    auto const result = run({"--frames", "2", "--audio-offline"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    std::vector<std::string> const lines = startup_lines(result.out);
    ASSERT_FALSE(lines.empty()) << result.out;
    EXPECT_THAT(lines[0], HasSubstr(" mute=0 audio_active=1 offline=1"));
}

TEST(Application, FullscreenUnconfirmedByAWindowManagerKeepsTheWindowAsItIs)
{
    // The test display has no window manager, so the fullscreen request is never granted.
    Program run;
    run.windowed = false;
    fs::path const shot = run.temp / "fullscreen.png";
    auto const result = run({"--frames", "2", "--screenshot", shot.string()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // A refused request is a warning and not an error: the exit code stays 0, and the report must
    // give the window's actual state, fullscreen=0, instead of the one asked for.
    EXPECT_THAT(
        result.err,
        HasSubstr("Window settings not confirmed by the window manager; using the window as it is\n"));
    std::vector<std::string> const lines = startup_lines(result.out);
    ASSERT_FALSE(lines.empty()) << result.out;
    EXPECT_THAT(lines[0], StartsWith("VARN native startup: 1280x720 fullscreen=0 "));
    Image const frame = read_png(shot);
    EXPECT_EQ(frame.width, 1280);
    EXPECT_EQ(frame.height, 720);
}

TEST(Application, ADamagedPreferencesFileEndsStartUpAndStaysAsItWas)
{
    Program const run;
    // The version line is kept well formed so that the fullscreen value is what the reader
    // stumbles on.
    std::string const damaged = "version=1\nfullscreen=sometimes\n";
    test::write_file(run.config, damaged);
    // --save-settings gives the program a reason to write the file; had it carried on with
    // defaults, the comparison at the end would show the damaged text replaced.
    auto const result = run({"--frames", "1", "--save-settings"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_THAT(result.err, StartsWith("VARN: " + run.config.string() + ": "));
    // Empty output shows that the run ended before the start-up report was printed.
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(test::read_file(run.config), damaged);
}

TEST(Application, AFailedScreenshotEndsTheRunAfterThePlayersDataIsKept)
{
    Program const run;
    // A folder with the screenshot's own name makes the write fail whatever the user's permissions
    // are.
    fs::create_directories(run.temp / "taken");
    auto const unwritable =
        run({"--frames", "1", "--save-settings", "--screenshot", (run.temp / "taken").string()});
    EXPECT_EQ(unwritable.exit_code, 1);
    EXPECT_THAT(unwritable.err, HasSubstr("VARN: --screenshot " + (run.temp / "taken").string() +
                                          ": Save window readback: "));
    // The preferences must be on disk although the screenshot failed, so saving them may not wait
    // on the screenshot's success.
    EXPECT_THAT(test::read_file(run.config), StartsWith("version=1\n"));

    // A folder that cannot be made (here a file stands in its way) is a reason in the program's words.
    test::write_file(run.temp / "file", "");
    fs::path const below = run.temp / "file" / "shots" / "shot.png";
    auto const no_folder = run({"--frames", "1", "--screenshot", below.string()});
    EXPECT_EQ(no_folder.exit_code, 1);
    EXPECT_THAT(no_folder.err, HasSubstr("VARN: --screenshot " + below.string() + ": Cannot create folder " +
                                         below.parent_path().string() + ": Not a directory\n"));

    // An output path inside the game data is refused by rule, even where the folder could be
    // written. The last check matters because this is the sample data that the other tests read
    // too.
    fs::path const inside = run.data / "shot.png";
    auto const refused = run({"--frames", "1", "--screenshot", inside.string()});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_THAT(refused.err, HasSubstr("VARN: Writable paths must be outside the read-only game-data root: " +
                                       inside.string()));
    EXPECT_FALSE(fs::exists(inside));
}

TEST(Application, AFileThatCannotBeWrittenEndsTheRunNamingItsOptionOrFileAndTheReason)
{
    Program const run;
    // A file stands where the folders must be made: a read-only place even for the superuser.
    test::write_file(run.temp / "file", "");
    fs::path const config = run.temp / "file" / "sub" / "prefs.cfg";
    fs::path const trace = run.temp / "file" / "sub" / "t.csv";
    std::string const reason = ": Not a directory\n";
    struct Case {
        std::vector<std::string> options;
        std::string line;
    };
    for (Case const& c : {
             Case{{"--save-settings", "--config", config.string()},
                  "VARN: Creating state file folder failed: " + config.string() + reason},
             Case{{"--trace", trace.string()},
                  "VARN: --trace " + trace.string() + ": Cannot create folder " +
                      trace.parent_path().string() + reason},
         }) {
        // The case's options follow the shared ones, so in the first case its --config comes after
        // the one Program passes and takes its place.
        std::vector<std::string> options{"--frames", "1"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        auto const result = run(options);
        EXPECT_EQ(result.exit_code, 1) << c.line;
        EXPECT_THAT(result.err, HasSubstr(c.line));
        // The first and last "VARN: " being at the same position means there is exactly one; the
        // check above has already ruled out none.
        EXPECT_EQ(result.err.find("VARN: "), result.err.rfind("VARN: ")) << "one error line: " << result.err;
    }
}

TEST(Application, VsyncOffIsReportedAsTheModeInUse)
{
    Program const run;
    auto const result = run({"--frames", "1", "--vsync", "off"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // Whether presentation without vsync is available depends on the machine, so both outcomes
    // pass as long as the report agrees with the warning.
    bool const refused = result.err.find("Requested immediate presentation is unavailable; using VSync\n") !=
                         std::string::npos;
    EXPECT_THAT(startup_lines(result.out).at(0), HasSubstr(refused ? " vsync=1 " : " vsync=0 "));
}

TEST(Application, BadNetworkOptionsAreRefused)
{
    Program const run;
    // A join text the endpoint parser refuses ends the run with the other bad options, before the
    // window opens: no renderer or start-up line comes.
    auto const lan = run({"--frames", "1", "--network-join", "1.2.3:5"});
    EXPECT_EQ(lan.exit_code, 1);
    // The address has three numbers where four are needed. Comparing the whole of standard error
    // also shows that nothing else was written before the refusal.
    EXPECT_EQ(lan.err, "VARN: --network-join 1.2.3:5: Enter four IPv4 numbers from 0 to 255\n");
    EXPECT_EQ(lan.out, "");
}

} // namespace
} // namespace varn
