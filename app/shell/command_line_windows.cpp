#include "app/shell/command_line.hpp"

#include <utility>

// windows.h first: the headers after it build on its types.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

namespace varn {

std::vector<std::string> command_line_arguments(int argc, char** argv)
{
    int count = 0;
    LPWSTR* const wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        return std::vector<std::string>(argv, argv + argc);
    }
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i) {
        int const size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string text(size > 0 ? static_cast<std::size_t>(size) : 1, '\0');
        if (size > 0) {
            WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text.data(), size, nullptr, nullptr);
        }
        text.pop_back(); // the terminating zero
        texts.push_back(std::move(text));
    }
    LocalFree(wide);
    return texts;
}

} // namespace varn
