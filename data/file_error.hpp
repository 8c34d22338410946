#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace varn {

// Runs `use` on the file named `path`. A std::runtime_error it throws is thrown again as `path`,
// ": " and the original message, so that an error about a file names the file; other exceptions
// pass unchanged.
template <class Use> decltype(auto) about_file(std::string_view path, Use&& use)
{
    try {
        return std::forward<Use>(use)();
    } catch (std::runtime_error const& error) {
        throw std::runtime_error(std::string(path) + ": " + error.what());
    }
}

} // namespace varn
