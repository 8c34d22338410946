/*
 * Connects a std::istream to a buffer it owns, supplied by the platform.
 */
#include "data/shared_read_stream.hpp"

namespace varn {

SharedReadStream::SharedReadStream() : std::istream(nullptr) {}

SharedReadStream::SharedReadStream(std::filesystem::path const& path) : SharedReadStream()
{
    open(path);
}

SharedReadStream::~SharedReadStream() = default;

void SharedReadStream::open(std::filesystem::path const& path)
{
    buffer_ = open_shared_read_buffer(path);
    // rdbuf also clears the error state, so failbit has to be set afterwards.
    rdbuf(buffer_.get());
    if (!buffer_) {
        setstate(std::ios::failbit);
    }
}

} // namespace varn
