#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace varn {

// File names cross the program as UTF-8 text; the file system's own form is bytes on Linux and
// UTF-16 on Windows. These convert both ways, whatever the platform's narrow code page.

// `path` as UTF-8, in its native form (the separators as they are).
std::string utf8_string(std::filesystem::path const& path);
// The path that UTF-8 `text` names.
std::filesystem::path utf8_path(std::string_view text);
// `path` for a message or a log: UTF-8 with one kind of separator, '/'.
std::string display_path(std::filesystem::path const& path);

} // namespace varn
