#include "data/utf8_path.hpp"

#include <type_traits>

namespace varn {

std::string utf8_string(std::filesystem::path const& path)
{
    std::u8string const text = path.u8string();
    return {text.begin(), text.end()};
}

std::filesystem::path utf8_path(std::string_view text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string display_path(std::filesystem::path const& path)
{
    if constexpr (std::is_same_v<std::filesystem::path::value_type, char>) {
        // Linux: the name as it is, bytes that are not UTF-8 included.
        return path.string();
    } else {
        std::u8string const text = path.generic_u8string();
        return {text.begin(), text.end()};
    }
}

} // namespace varn
