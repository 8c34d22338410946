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

// Whether the process was given a standard stream that leads somewhere: a GUI program started by
// a double-click or from a console has none, one whose output is redirected has it.
bool has_standard_stream(DWORD which)
{
    HANDLE const stream = GetStdHandle(which);
    return stream != nullptr && stream != INVALID_HANDLE_VALUE && GetFileType(stream) != FILE_TYPE_UNKNOWN;
}

// Writes `text` to the console of the program that started this one, if there is one.
bool write_to_parent_console(std::string_view text)
{
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) {
        return false;
    }
    HANDLE const console = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       OPEN_EXISTING, 0, nullptr);
    bool written = false;
    if (console != INVALID_HANDLE_VALUE) {
        // The console's prompt came back when this program started: the text starts on a new line.
        std::wstring wide = L"\r\n";
        for (wchar_t const c : utf16(text)) {
            wide += c == L'\n' ? std::wstring(L"\r\n") : std::wstring(1, c);
        }
        DWORD count = 0;
        written = WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &count, nullptr) != 0;
        CloseHandle(console);
    }
    FreeConsole();
    return written;
}

} // namespace

void report_stop(std::string_view line) noexcept
{
    try {
        if (has_standard_stream(STD_ERROR_HANDLE)) {
            std::cerr << line << '\n' << std::flush;
            return;
        }
        if (write_to_parent_console(std::string(line) + '\n')) {
            return;
        }
        MessageBoxW(nullptr, utf16(line).c_str(), L"VARN", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    } catch (...) {
        // Nothing is left to tell the player with.
    }
}

void report_usage(std::string_view text) noexcept
{
    try {
        if (has_standard_stream(STD_OUTPUT_HANDLE)) {
            std::cout << text << std::flush;
            return;
        }
        if (write_to_parent_console(text)) {
            return;
        }
        MessageBoxW(nullptr, utf16(text).c_str(), L"VARN", MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
    } catch (...) {
        // Nothing is left to show it with.
    }
}

} // namespace varn
