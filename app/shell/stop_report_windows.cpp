#include "app/shell/stop_report.hpp"

#include <iostream>
#include <string>
#include <windows.h>

namespace varn {
namespace {

std::wstring utf16(std::string_view text)
{
    if (text.empty()) {
        return {};
    }
    int const size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(size > 0 ? static_cast<std::size_t>(size) : 0, L'\0');
    if (size > 0) {
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    }
    return wide;
}

// Whether the process was given a standard error that leads somewhere: a GUI program started by
// a double-click or from a console has none, one whose output is redirected has it.
bool has_standard_error()
{
    HANDLE const error = GetStdHandle(STD_ERROR_HANDLE);
    return error != nullptr && error != INVALID_HANDLE_VALUE && GetFileType(error) != FILE_TYPE_UNKNOWN;
}

// Writes `line` to the console of the program that started this one, if there is one.
bool write_to_parent_console(std::string_view line)
{
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) {
        return false;
    }
    HANDLE const console = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       OPEN_EXISTING, 0, nullptr);
    bool written = false;
    if (console != INVALID_HANDLE_VALUE) {
        // The console's prompt came back when this program started: the line starts on a new one.
        std::wstring const text = L"\r\n" + utf16(line) + L"\r\n";
        DWORD count = 0;
        written = WriteConsoleW(console, text.data(), static_cast<DWORD>(text.size()), &count, nullptr) != 0;
        CloseHandle(console);
    }
    FreeConsole();
    return written;
}

} // namespace

void report_stop(std::string_view line) noexcept
{
    try {
        if (has_standard_error()) {
            std::cerr << line << '\n' << std::flush;
            return;
        }
        if (write_to_parent_console(line)) {
            return;
        }
        MessageBoxW(nullptr, utf16(line).c_str(), L"VARN", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    } catch (...) {
        // Nothing is left to tell the player with.
    }
}

} // namespace varn
