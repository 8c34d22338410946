#include "data/state_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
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

// An exclusive lock on a temporary file through its own duplicate descriptor.
class TemporaryLock {
  public:
    explicit TemporaryLock(int fd) : fd_(::fcntl(fd, F_DUPFD_CLOEXEC, 0))
    {
        held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX) == 0;
    }
    ~TemporaryLock()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    TemporaryLock(TemporaryLock const&) = delete;
    TemporaryLock& operator=(TemporaryLock const&) = delete;

    bool held() const noexcept { return held_; }

  private:
    int fd_;
    bool held_ = false;
};

constexpr std::string_view temporary_marker = ".tmp-";

// Whether `name` is `target_name` + ".tmp-" + the decimal number this writer appends.
bool is_temporary_name(std::string const& name, std::string const& target_name)
{
    std::size_t const prefix = target_name.size() + temporary_marker.size();
    if (name.size() <= prefix || name.size() > prefix + 10 || !name.starts_with(target_name) ||
        name.compare(target_name.size(), temporary_marker.size(), temporary_marker) != 0) {
        return false;
    }
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix), name.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

// Removes what earlier writers of `target` left behind when they were killed between creating
// their temporary file and renaming it. A writer holds a lock on its temporary file until it
// is gone, so a file that cannot be locked belongs to a write still running and is kept.
void remove_stale_temporaries(std::filesystem::path const& directory, std::filesystem::path const& target)
{
    std::string const target_name = target.filename().string();
    std::error_code error;
    std::filesystem::directory_iterator entries(directory, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        std::filesystem::path const& path = entries->path();
        if (!is_temporary_name(path.filename().string(), target_name)) {
            continue;
        }
        int const fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        struct stat status {};
        if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            remove_quietly(path);
        }
        ::close(fd);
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
    // The lock lives on a second descriptor, so that it outlasts fclose until the rename is done.
    TemporaryLock const lock(::fileno(file));
    try {
        if (!lock.held()) {
            throw std::runtime_error("Locking state file temporary file failed");
        }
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
    remove_stale_temporaries(directory, target);
}

} // namespace varn
