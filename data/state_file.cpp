/*
 * Supplies the folder, naming, clean-up and error steps for saving through a temporary file. Names
 * are made and recognised here with one shared marker, so the two functions must change together.
 */
#include "data/state_file_parts.hpp"
#include "data/utf8_path.hpp"

#include <algorithm>
#include <cstdint>
#include <random>

namespace varn::state_file_parts {

namespace {

constexpr std::string_view temporary_marker = ".tmp-";

} // namespace

void fail(std::string_view sentence, std::filesystem::path const& file, std::error_code error)
{
    // An empty code would make the message end in a reason that reads like success.
    if (!error) {
        error = std::make_error_code(std::errc::io_error);
    }
    throw std::system_error(error, std::string(sentence) + ": " + display_path(file));
}

std::filesystem::path make_directory_of(std::filesystem::path const& target)
{
    // A bare file name has no parent, so the current directory stands in.
    std::filesystem::path const directory = target.has_parent_path() ? target.parent_path() : ".";
    std::error_code made;
    std::filesystem::create_directories(directory, made);
    if (made) {
        fail("Creating state file folder failed", target, made);
    }
    return directory;
}

std::filesystem::path temporary_name_of(std::filesystem::path const& target)
{
    std::random_device random("default");
    std::filesystem::path temporary = target;
    // Appending with += extends the file name itself, which keeps the temporary in the target's
    // directory.
    temporary +=
        utf8_path(std::string(temporary_marker) + std::to_string(static_cast<std::uint32_t>(random())));
    return temporary;
}

bool is_temporary_name(std::string const& name, std::string const& target_name)
{
    // A 32-bit number has at most ten digits. For the target "a.sav" the prefix is 10 characters,
    // so names of 11 to 20 can match.
    std::size_t const prefix = target_name.size() + temporary_marker.size();
    if (name.size() <= prefix || name.size() > prefix + 10 || !name.starts_with(target_name) ||
        name.compare(target_name.size(), temporary_marker.size(), temporary_marker) != 0) {
        return false;
    }
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix), name.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

void remove_quietly(std::filesystem::path const& path)
{
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

} // namespace varn::state_file_parts
