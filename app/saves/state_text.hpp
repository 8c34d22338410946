#pragma once

#include <string_view>

namespace varn {

// The text without the spaces, tabs, carriage returns and line feeds at either end; the only
// bytes that count as blank in the text state files.
std::string_view trim(std::string_view text) noexcept;

} // namespace varn
