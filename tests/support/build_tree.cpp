#include "tests/support/build_tree.hpp"

// Only this file is compiled with the clone's paths, so every other test object is the same in
// every clone and the compiler cache finds it.
namespace varn::test {

std::filesystem::path runtime_dir()
{
    return VARN_RUNTIME_DIR;
}

std::filesystem::path tests_source_dir()
{
    return VARN_TEST_SOURCE_DIR;
}

} // namespace varn::test
