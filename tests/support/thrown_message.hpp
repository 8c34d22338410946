#pragma once

#include <string>

namespace varn::test {

// The message of the `Error` that `call` throws, or "no exception"; other exceptions pass through.
template <typename Error, typename Call> std::string thrown_message(Call&& call)
{
    try {
        call();
    } catch (Error const& error) {
        return error.what();
    }
    return "no exception";
}

} // namespace varn::test
