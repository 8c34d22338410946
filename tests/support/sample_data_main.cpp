// Writes the bundled sample game data below <assets>/original-data, replacing what was there.
#include "tests/support/sample_data.hpp"

#include <exception>
#include <iostream>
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
        fs::path const target = assets / "original-data";
        fs::path const staging = assets / "original-data.new";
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
    } catch (std::exception const& error) {
        std::cerr << "sample data: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
