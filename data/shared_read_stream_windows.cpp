#include "data/shared_read_stream.hpp"

#include <cstdio>
#include <ext/stdio_filebuf.h>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace varn {

std::unique_ptr<std::streambuf> open_shared_read_buffer(std::filesystem::path const& path)
{
    // FILE_SHARE_DELETE: a writer may replace or remove the file while this reads it.
    HANDLE const handle =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    int const fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    // The buffer closes the descriptor, and with it the handle.
    return std::make_unique<__gnu_cxx::stdio_filebuf<char>>(fd, std::ios::in | std::ios::binary, BUFSIZ);
}

} // namespace varn
