/*
 * Creates the temporary directory by trying random names.
 */
#include "tests/support/temp_dir.hpp"

#include <random>
#include <stdexcept>
#include <string>

namespace varn::test {

TempDir::TempDir()
{
    // No mkdtemp here: a random name, made only if new.
    std::random_device random("default");
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path const candidate =
            std::filesystem::temp_directory_path() / ("varn-test-" + std::to_string(random()));
        std::error_code error;
        // The result is false both for an existing directory and for an error; either way another
        // name is tried, up to 100 times.
        if (std::filesystem::create_directory(candidate, error)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("Cannot create a temporary test directory");
}

} // namespace varn::test
