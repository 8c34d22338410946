#include "tests/support/platform.hpp"

// windows.h first: the headers after it build on its types.
// clang-format off
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
// clang-format on

namespace varn::test {

std::filesystem::path roaming_app_data_folder()
{
    PWSTR folder = nullptr;
    std::filesystem::path path;
    if (SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder) == S_OK) {
        path = folder;
    }
    CoTaskMemFree(folder);
    return path;
}

} // namespace varn::test
