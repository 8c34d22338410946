#include "data/state_file.hpp"
#include "data/state_file_parts.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace varn {
namespace {

using state_file_parts::make_directory_of;
using state_file_parts::remove_quietly;
using state_file_parts::sweep_temporaries;
using state_file_parts::temporary_name_of;

// Throws as state_file_parts::fail with the errno of the failed call.
[[noreturn]] void fail(std::string_view sentence, std::filesystem::path const& file, int error)
{
    state_file_parts::fail(sentence, file, std::error_code(error, std::generic_category()));
}

StateFileLockCall lock_call = &::flock;

// A temporary file older than this, on a file system without locks, belongs to no running write.
constexpr std::chrono::seconds lockless_stale_age = std::chrono::hours(1);

// The errors of a file system that offers no locks at all, as opposed to a lock another holds.
bool locking_refused(int error) noexcept
{
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL;
}

void sync_directory(std::filesystem::path const& directory)
{
    int const fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        fail("Opening state file directory for synchronization failed", directory, errno);
    }
    int const error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    if (error != 0) {
        fail("Synchronizing state file directory failed", directory, error);
    }
}

// An exclusive lock on a temporary file through its own duplicate descriptor. A file system that
// refuses locks leaves it not held without an error.
class TemporaryLock {
  public:
    explicit TemporaryLock(int fd) : fd_(::fcntl(fd, F_DUPFD_CLOEXEC, 0))
    {
        if (fd_ < 0) {
            error_ = errno;
            return;
        }
        int result = 0;
        do {
            result = lock_call(fd_, LOCK_EX);
        } while (result != 0 && errno == EINTR);
        if (result != 0 && !locking_refused(errno)) {
            error_ = errno;
        }
    }
    ~TemporaryLock()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    TemporaryLock(TemporaryLock const&) = delete;
    TemporaryLock& operator=(TemporaryLock const&) = delete;

    // The errno of a lock that failed for another reason than a file system without locks; else 0.
    int error() const noexcept { return error_; }

  private:
    int fd_;
    int error_ = 0;
};

// Whether the file of `status` was last modified `age` or longer ago.
bool unchanged_for(struct stat const& status, std::chrono::seconds age)
{
    std::timespec now{};
    if (std::timespec_get(&now, TIME_UTC) != TIME_UTC) {
        return false;
    }
    return now.tv_sec - status.st_mtim.tv_sec >= age.count();
}

// Removes what earlier writers of `target` left behind when they were killed between creating
// their temporary file and renaming it. A writer holds a lock on its temporary file until it
// is gone, so a file that cannot be locked belongs to a write still running and is kept. Where
// the file system refuses locks, only the age tells: a file left unchanged for long is no
// running write's.
void remove_stale_temporaries(std::filesystem::path const& directory, std::filesystem::path const& target)
{
    sweep_temporaries(directory, target, [](std::filesystem::path const& path) {
        int const fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            return;
        }
        struct stat status {};
        if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
            bool const locked = lock_call(fd, LOCK_EX | LOCK_NB) == 0;
            if (locked || (locking_refused(errno) && unchanged_for(status, lockless_stale_age))) {
                remove_quietly(path);
            }
        }
        ::close(fd);
    });
}

} // namespace

void write_state_file(std::filesystem::path const& target, std::string_view bytes)
{
    std::filesystem::path const directory = make_directory_of(target);
    std::filesystem::path const temporary = temporary_name_of(target);

    // "x": the temporary name must be new, so two writers never share a file.
    std::FILE* file = std::fopen(temporary.c_str(), "wbx");
    if (file == nullptr) {
        fail("Creating state file failed", target, errno);
    }
    // The lock lives on a second descriptor, so that it outlasts fclose until the rename is done.
    TemporaryLock const lock(::fileno(file));
    try {
        if (lock.error() != 0) {
            fail("Locking state file failed", target, lock.error());
        }
        if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
            fail("Writing state file failed", target, errno);
        }
        if (std::fflush(file) != 0) {
            fail("Flushing state file failed", target, errno);
        }
        if (::fsync(::fileno(file)) != 0) {
            fail("Synchronizing state file failed", target, errno);
        }
    } catch (...) {
        std::fclose(file);
        remove_quietly(temporary);
        throw;
    }
    bool renamed = false;
    try {
        if (std::fclose(file) != 0) {
            fail("Closing state file failed", target, errno);
        }
        if (::rename(temporary.c_str(), target.c_str()) != 0) {
            fail("Replacing state file failed", target, errno);
        }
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

StateFileLockCall replace_state_file_lock_call(StateFileLockCall call) noexcept
{
    return std::exchange(lock_call, call);
}

} // namespace varn
