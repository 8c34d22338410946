#pragma once

#include <filesystem>
#include <istream>
#include <memory>
#include <streambuf>

namespace varn {

// A binary input stream on a file that keeps no writer from replacing or removing the file while
// it is open (on Windows the file is opened sharing deletion, which std::ifstream does not), so
// that reading a state file never makes its next save fail.
class SharedReadStream : public std::istream {
  public:
    SharedReadStream();
    // As open.
    explicit SharedReadStream(std::filesystem::path const& path);
    ~SharedReadStream() override;
    SharedReadStream(SharedReadStream const&) = delete;
    SharedReadStream& operator=(SharedReadStream const&) = delete;

    // Opens `path` for reading; the stream fails (failbit) when it cannot be opened.
    void open(std::filesystem::path const& path);
    // Whether the last open found the file.
    bool is_open() const noexcept { return buffer_ != nullptr; }

  private:
    std::unique_ptr<std::streambuf> buffer_;
};

// The stream buffer of a file opened for reading as SharedReadStream describes, or null when it
// cannot be opened. One file per platform.
std::unique_ptr<std::streambuf> open_shared_read_buffer(std::filesystem::path const& path);

} // namespace varn
