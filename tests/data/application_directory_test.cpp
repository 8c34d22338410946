#include "data/application_directory.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace varn {
namespace {

namespace fs = std::filesystem;

// Each case lays out a prefix (directories, or a file where the name ends in "=file") and asks
// for the application directory of one executable folder in it.
struct Layout {
    char const* what;
    std::vector<std::string> entries;
    std::string executable_directory;
    std::string expected; // relative to the prefix
};

TEST(ApplicationDirectory, IsBesideTheExecutableUnlessAnInstalledLayoutHoldsTheResources)
{
    std::vector<Layout> const layouts = {
        {"build tree", {"bin/assets"}, "bin", "bin"},
        {"build tree, SDL's trailing separator kept", {"bin/assets"}, "bin/", "bin/"},
        {"installed", {"bin", "share/varn/assets"}, "bin", "share/varn"},
        {"installed, SDL's trailing separator", {"bin", "share/varn/assets"}, "bin/", "share/varn"},
        {"resources beside the executable win", {"bin/assets", "share/varn/assets"}, "bin", "bin"},
        {"only a folder named bin is an installed one", {"games", "share/varn/assets"}, "games", "games"},
        {"no resources installed", {"bin", "share/varn"}, "bin", "bin"},
        {"a file is no resources directory", {"bin", "share/varn/assets=file"}, "bin/", "bin/"},
        {"portable folder without resources", {"varn"}, "varn", "varn"},
    };
    for (Layout const& layout : layouts) {
        test::TempDir const temp;
        for (std::string const& entry : layout.entries) {
            if (entry.ends_with("=file")) {
                test::write_file(temp / entry.substr(0, entry.size() - 5), "");
            } else {
                fs::create_directories(temp / entry);
            }
        }
        EXPECT_EQ(application_directory(temp / layout.executable_directory), temp / layout.expected)
            << layout.what;
    }
}

} // namespace
} // namespace varn
