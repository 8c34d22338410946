/*
 * Creates the temporary directory with mkdtemp.
 */
#include "tests/support/temp_dir.hpp"

#include <cstdlib>
#include <stdexcept>

namespace varn::test {

TempDir::TempDir()
{
    // mkdtemp overwrites the six X's in place, so the pattern must be a modifiable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "varn-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("Cannot create a temporary test directory");
    }
    path_ = pattern;
}

} // namespace varn::test
