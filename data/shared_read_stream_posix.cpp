#include "data/shared_read_stream.hpp"

#include <fstream>

namespace varn {

std::unique_ptr<std::streambuf> open_shared_read_buffer(std::filesystem::path const& path)
{
    // A rename or removal never waits for readers here.
    auto buffer = std::make_unique<std::filebuf>();
    if (buffer->open(path, std::ios::in | std::ios::binary) == nullptr) {
        return nullptr;
    }
    return buffer;
}

} // namespace varn
