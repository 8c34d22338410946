#pragma once

#include <filesystem>
#include <string_view>

namespace varn {

// Writes `bytes` to `target` atomically: a fresh temporary file beside the target
// (target + ".tmp-" + a random number), flushed and synced, renamed over the target, then the
// directory synced. Creates missing parent directories. Throws std::system_error when the
// temporary file cannot be created, std::runtime_error for a failed write, flush, sync or
// close, and the file-system library's errors for directories and the rename; on failure before
// the rename the target is untouched and no temporary file remains. The temporary file is locked
// (flock) while it exists; after a successful write, the unlocked regular files of the same
// pattern (target + ".tmp-" + digits) in that directory, left by writers that were killed, are
// removed, quietly.
void write_state_file(std::filesystem::path const& target, std::string_view bytes);

} // namespace varn
