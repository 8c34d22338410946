// Writes the sample game data below <assets>/sample-data, replacing what was there.
#include "tests/support/sample_data.hpp"

#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace varn::test {
namespace {

std::vector<std::pair<char const*, SampleWriter>>& registry()
{
    static std::vector<std::pair<char const*, SampleWriter>> writers;
    return writers;
}

// Earlier builds wrote the kit to "original-data", where it hid a player's --data-root. That copy
// is known by the numbered texts of its text tables, which no game data holds.
bool former_sample_kit(std::filesystem::path const& root)
{
    std::ifstream file(root / "data" / "config.bfp", std::ios::binary);
    std::string const bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    return bytes.find("L0 TEXT 0\r\n") != std::string::npos;
}

} // namespace

SampleRegistration::SampleRegistration(char const* name, SampleWriter writer)
{
    registry().emplace_back(name, writer);
}

} // namespace varn::test

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    if (argc != 2) {
        std::cerr << "usage: varn_make_sample_data ASSETS_DIR\n";
        return 2;
    }
    try {
        fs::path const assets = argv[1];
        fs::path const target = assets / "sample-data";
        fs::path const staging = assets / "sample-data.new";
        fs::remove_all(staging);
        fs::create_directories(staging);
        for (auto const& [name, writer] : varn::test::registry()) {
            try {
                writer(staging);
            } catch (std::exception const& error) {
                std::cerr << "sample data " << name << ": " << error.what() << '\n';
                return 1;
            }
        }
        fs::remove_all(target);
        fs::rename(staging, target);
        if (varn::test::former_sample_kit(assets / "original-data")) {
            fs::remove_all(assets / "original-data");
        }
    } catch (std::exception const& error) {
        std::cerr << "sample data: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
