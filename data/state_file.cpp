#include "data/state_file.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <unistd.h>

namespace varn {
namespace {

void remove_quietly(std::filesystem::path const& path)
{
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

void sync_directory(std::filesystem::path const& directory)
{
    int const fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        throw std::runtime_error("Opening state file directory for synchronization failed");
    }
    bool const synced = ::fsync(fd) == 0;
    ::close(fd);
    if (!synced) {
        throw std::runtime_error("Synchronizing state file directory failed");
    }
}

} // namespace

void write_state_file(std::filesystem::path const& target, std::string_view bytes)
{
    std::filesystem::path const directory = target.has_parent_path() ? target.parent_path() : ".";
    std::filesystem::create_directories(directory);

    std::random_device random("default");
    std::filesystem::path temporary = target;
    temporary += ".tmp-" + std::to_string(static_cast<std::uint32_t>(random()));

    // "x": the temporary name must be new, so two writers never share a file.
    std::FILE* file = std::fopen(temporary.c_str(), "wbx");
    if (file == nullptr) {
        // Taken before the message is built, which may allocate and so touch errno.
        int const error = errno;
        throw std::system_error(error, std::generic_category(),
                                "Cannot create state file temporary file: " + temporary.string());
    }
    try {
        if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
            throw std::runtime_error("Writing state file failed");
        }
        if (std::fflush(file) != 0) {
            throw std::runtime_error("Flushing state file failed");
        }
        if (::fsync(::fileno(file)) != 0) {
            throw std::runtime_error("Synchronizing state file failed");
        }
    } catch (...) {
        std::fclose(file);
        remove_quietly(temporary);
        throw;
    }
    bool renamed = false;
    try {
        if (std::fclose(file) != 0) {
            throw std::runtime_error("Closing state file failed");
        }
        std::filesystem::rename(temporary, target);
        renamed = true;
        sync_directory(directory);
    } catch (...) {
        if (!renamed) {
            remove_quietly(temporary);
        }
        throw;
    }
}

} // namespace varn
