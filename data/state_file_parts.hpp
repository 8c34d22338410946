#pragma once

#include "data/utf8_path.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

// What the state-file writers of every platform share (data/state_file_posix.cpp and
// data/state_file_windows.cpp).
namespace varn::state_file_parts {

// Throws `sentence` + ": " + `file` as a std::system_error of `error`, so that what() ends with
// the reason. The file named is always the target: the temporary name means nothing to the player.
[[noreturn]] void fail(std::string_view sentence, std::filesystem::path const& file, std::error_code error);

// The directory of `target`, made with its parents when missing; throws "Creating state file
// folder failed" naming the target.
std::filesystem::path make_directory_of(std::filesystem::path const& target);

// A fresh temporary name beside `target`: target + ".tmp-" + a random number.
std::filesystem::path temporary_name_of(std::filesystem::path const& target);

// Whether `name` is `target_name` + ".tmp-" + the decimal number temporary_name_of appends.
bool is_temporary_name(std::string const& name, std::string const& target_name);

// Calls `remove_if_abandoned` with each file in `directory` whose name is one of `target`'s
// temporaries; errors of the listing end it quietly.
template <class Remove>
void sweep_temporaries(std::filesystem::path const& directory, std::filesystem::path const& target,
                       Remove&& remove_if_abandoned)
{
    std::string const target_name = utf8_string(target.filename());
    std::error_code error;
    std::filesystem::directory_iterator entries(directory, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        std::filesystem::path const& path = entries->path();
        if (is_temporary_name(utf8_string(path.filename()), target_name)) {
            remove_if_abandoned(path);
        }
    }
}

// Removes `path`, ignoring any error.
void remove_quietly(std::filesystem::path const& path);

} // namespace varn::state_file_parts
