#pragma once

namespace varn::frontend {

// True for a byte the menu fonts print in a device or key label: A..Z, 0..9, space and / - : ' , .
constexpr bool is_label_character(char c) noexcept
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '/' || c == '-' || c == ':' ||
           c == '\'' || c == ',' || c == '.';
}

} // namespace varn::frontend
