#pragma once

#include <exception>
#include <string>

namespace varn::test {

// The what() text of the `Error` that `call` throws, or "(no exception)". An exception of another
// type passes through, so a test that names `Error` fails on any other kind.
template <class Error = std::exception, class Call> std::string error_text(Call&& call)
{
    try {
        call();
    } catch (Error const& error) {
        return error.what();
    }
    return "(no exception)";
}

} // namespace varn::test
