/*
 * Trims a view without copying, so the result points into the caller's text and must not outlive
 * it.
 */
#include "app/saves/state_text.hpp"

namespace varn {

std::string_view trim(std::string_view text) noexcept
{
    constexpr std::string_view blanks = " \t\r\n";
    auto const first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

} // namespace varn
