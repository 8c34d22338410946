#pragma once

#include <cstddef>
#include <string_view>

namespace varn {

// A text that fits a record's text field: at most `max_size` bytes and no zero byte.
constexpr bool valid_text(std::string_view text, std::size_t max_size) noexcept
{
    return text.size() <= max_size && text.find('\0') == std::string_view::npos;
}

} // namespace varn
