#pragma once

#include <string>
#include <string_view>

// The game's texts are upper-cased byte by byte: only a..z change, so accented bytes of the
// code page stay as they are whatever the process locale.
namespace varn::frontend {

constexpr char ascii_upper(char c) noexcept
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string ascii_upper(std::string_view text)
{
    std::string result(text);
    for (char& c : result) {
        c = ascii_upper(c);
    }
    return result;
}

} // namespace varn::frontend
