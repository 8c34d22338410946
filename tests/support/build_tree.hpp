#pragma once

#include <filesystem>

namespace varn::test {

// The build tree's program folder: the executable and the data the build writes beside it.
std::filesystem::path runtime_dir();

// The tests' own source folder, where reference pictures are kept.
std::filesystem::path tests_source_dir();

} // namespace varn::test
