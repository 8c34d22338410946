#include "tests/support/platform.hpp"

#include <knownfolders.h>
#include <shlobj.h>
#include <windows.h>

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
