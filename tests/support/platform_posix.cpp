/*
 * Answers with an empty path, without asking the system for a folder.
 */
#include "tests/support/platform.hpp"

namespace varn::test {

std::filesystem::path roaming_app_data_folder()
{
    return {};
}

} // namespace varn::test
