#pragma once

#include <exception>
#include <string>

namespace varn::test {

// The what() text of the std::exception that `call` throws, or "(no exception)".
template <class Call> std::string error_text(Call&& call)
{
    try {
        call();
    } catch (std::exception const& error) {
        return error.what();
    }
    return "(no exception)";
}

} // namespace varn::test
