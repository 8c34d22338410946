#include "data/state_file.hpp"
#include "data/state_file_parts.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>
#include <windows.h>

namespace varn {
namespace {

using state_file_parts::make_directory_of;
using state_file_parts::sweep_temporaries;
using state_file_parts::temporary_name_of;

// Throws as state_file_parts::fail with the system's error code of the failed call.
[[noreturn]] void fail(std::string_view sentence, std::filesystem::path const& file, DWORD error)
{
    state_file_parts::fail(sentence, file, std::error_code(static_cast<int>(error), std::system_category()));
}

// An exclusive lock on the whole of the file of `handle`; `flags` may add LOCKFILE_FAIL_IMMEDIATELY.
bool lock_whole(HANDLE handle, DWORD flags)
{
    OVERLAPPED at{};
    return LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | flags, 0, MAXDWORD, MAXDWORD, &at) != 0;
}

// Removes `path`, a temporary of an earlier writer, unless a writer still holds its lock: a
// writer locks its temporary from its creation until it has replaced the target, so a file that
// can be locked was left by a writer that was killed.
void remove_if_abandoned(std::filesystem::path const& path)
{
    HANDLE const handle =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    bool const plain_file =
        GetFileInformationByHandle(handle, &information) != 0 &&
        (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
    if (plain_file && lock_whole(handle, LOCKFILE_FAIL_IMMEDIATELY)) {
        // The handle shares deletion, so the name goes now; the lock goes with the handle.
        DeleteFileW(path.c_str());
    }
    CloseHandle(handle);
}

// Renames the open file of `handle` over `target` the POSIX way: the name changes at once even
// while readers hold the old file open (they shared deletion). Windows 10 1709 and later on NTFS;
// elsewhere it fails with an error of its own.
bool rename_over(HANDLE handle, std::filesystem::path const& target)
{
    // FileRenameInfoEx, which the compiler's headers name only for a later target.
    constexpr auto rename_info_ex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
    std::wstring const name = target.native();
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
    std::copy(name.begin(), name.end(), info->FileName);
    return SetFileInformationByHandle(handle, rename_info_ex, info, static_cast<DWORD>(buffer.size())) != 0;
}

// Whether `error` may be a reader holding the target for a moment (a file system without POSIX
// renames refuses to replace an open file), as opposed to a replace that can never succeed.
bool held_by_another(DWORD error) noexcept
{
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// Puts the temporary file of `handle` at `temporary` in the target's place, durably. Where the
// file system cannot rename over an open file, a reader holding the target (another program, for
// a moment) makes the replace wait for it, two seconds at most.
void replace_target(HANDLE handle, std::filesystem::path const& temporary,
                    std::filesystem::path const& target)
{
    if (rename_over(handle, target)) {
        if (FlushFileBuffers(handle) == 0) {
            fail("Synchronizing state file failed", target, GetLastError());
        }
        return;
    }
    constexpr int attempts = 40;
    for (int attempt = 1;; ++attempt) {
        // WRITE_THROUGH returns once the new name is on disk, which stands in for the directory's
        // sync.
        if (MoveFileExW(temporary.c_str(), target.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
            return;
        }
        DWORD const error = GetLastError();
        if (attempt == attempts || !held_by_another(error)) {
            fail("Replacing state file failed", target, error);
        }
        Sleep(50);
    }
}

// The temporary file of one write, open and locked from its creation until it is closed.
class Temporary {
  public:
    Temporary(std::filesystem::path path, std::filesystem::path const& target) : path_(std::move(path))
    {
        // CREATE_NEW: the name must be new, so two writers never share a file. Others may read
        // it (a sweep checks its lock) and rename or remove it (the replace below, by name).
        handle_ = CreateFileW(path_.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle_ == INVALID_HANDLE_VALUE) {
            fail("Creating state file failed", target, GetLastError());
        }
        if (!lock_whole(handle_, 0)) {
            DWORD const error = GetLastError();
            discard();
            fail("Locking state file failed", target, error);
        }
    }
    ~Temporary() { discard(); }
    Temporary(Temporary const&) = delete;
    Temporary& operator=(Temporary const&) = delete;

    HANDLE handle() const noexcept { return handle_; }
    std::filesystem::path const& path() const noexcept { return path_; }
    // The file has become the target: closing it must not remove it.
    void keep() noexcept { kept_ = true; }

  private:
    void discard() noexcept
    {
        if (handle_ != INVALID_HANDLE_VALUE) {
            CloseHandle(handle_);
            handle_ = INVALID_HANDLE_VALUE;
            if (!kept_) {
                DeleteFileW(path_.c_str());
            }
        }
    }

    std::filesystem::path path_;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    bool kept_ = false;
};

} // namespace

void write_state_file(std::filesystem::path const& target, std::string_view bytes)
{
    std::filesystem::path const directory = make_directory_of(target);
    Temporary temporary(temporary_name_of(target), target);
    while (!bytes.empty()) {
        DWORD const chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), std::size_t{1} << 30));
        DWORD written = 0;
        if (WriteFile(temporary.handle(), bytes.data(), chunk, &written, nullptr) == 0 || written == 0) {
            fail("Writing state file failed", target, GetLastError());
        }
        bytes.remove_prefix(written);
    }
    if (FlushFileBuffers(temporary.handle()) == 0) {
        fail("Synchronizing state file failed", target, GetLastError());
    }
    // The lock is held through the replace.
    replace_target(temporary.handle(), temporary.path(), target);
    temporary.keep();
    sweep_temporaries(directory, target, remove_if_abandoned);
}

} // namespace varn
