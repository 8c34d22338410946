#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace varn::test {

// A fresh directory below the system temporary directory, removed with everything in it
// when the object goes away.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;

    std::filesystem::path const& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// Writes `bytes` to `file`, creating its parent directories.
void write_file(std::filesystem::path const& file, std::string_view bytes);

// The whole content of `file`; throws std::runtime_error when it cannot be read.
std::string read_file(std::filesystem::path const& file);

} // namespace varn::test
