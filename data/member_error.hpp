#pragma once

#include "data/bfp_archive.hpp"
#include "data/file_error.hpp"

#include <string>
#include <string_view>
#include <utility>

namespace varn {

// Runs `read` on the bytes of an archive member. A std::runtime_error it throws is thrown again as
// the archive's asset path, " member ", the decimal member index, ": " and the original message,
// so that a broken member names where it lies.
template <class Read>
decltype(auto) read_member(std::string_view archive_path, BfpMember const& member, Read&& read)
{
    return about_file(std::string(archive_path) + " member " + std::to_string(member.entry().index),
                      [&]() -> decltype(auto) { return std::forward<Read>(read)(member.bytes()); });
}

} // namespace varn
