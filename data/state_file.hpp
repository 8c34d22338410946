#pragma once

#include <filesystem>
#include <string_view>

namespace varn {

// Writes `bytes` to `target` atomically: a fresh temporary file beside the target
// (target + ".tmp-" + a random number), created only if new, flushed and synced, put in the
// target's place in one step (a rename on Linux, a write-through replace on Windows), then on
// Linux the directory synced. After a kill at any instant the target is the old file or the new
// one. Creates missing parent directories. Every failure throws std::system_error whose what() is
// a sentence, ": ", the target (never the temporary name) and ": " with the system's reason:
// "Creating state file folder failed", "Creating state file failed", "Locking state file failed",
// "Writing state file failed", "Flushing state file failed", "Synchronizing state file failed",
// "Closing state file failed", "Replacing state file failed"; or naming the directory when it
// cannot be synced. On failure before the replace the target is untouched and no temporary file
// remains. Readers through SharedReadStream do not block a replace.
// The temporary file is locked (flock on Linux, LockFileEx on Windows) while it exists. On Linux,
// where the file system refuses locks (ENOLCK, EOPNOTSUPP, ENOSYS, EINVAL) the write goes on
// unlocked. After a successful write, the regular files of the same pattern (target + ".tmp-" +
// digits) in that directory, left by writers that were killed, are removed quietly: those that
// can be locked, and where the file system refuses locks, those not modified for an hour (no
// write takes that long).
void write_state_file(std::filesystem::path const& target, std::string_view bytes);

// Linux: the lock call of write_state_file and its sweep, with the signature and result of flock;
// the default is ::flock. Tests put another in place to act out a file system that refuses locks.
using StateFileLockCall = int (*)(int fd, int operation);
// Puts `call` in place of the lock call and returns the one it replaced. Main thread only.
StateFileLockCall replace_state_file_lock_call(StateFileLockCall call) noexcept;

} // namespace varn
