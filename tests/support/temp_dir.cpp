/*
 * Cleans up temporary test directories and moves whole files between disk and strings, in binary
 * mode so that bytes pass unchanged.
 */
#include "tests/support/temp_dir.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace varn::test {

TempDir::~TempDir()
{
    // The error-code overloads report failures here instead of throwing, since an exception must
    // not leave a destructor.
    std::error_code ignored;
    // Tests may leave read-only files behind; make everything writable before removal.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path_, ignored);
}

void write_file(std::filesystem::path const& file, std::string_view bytes)
{
    // A bare file name has an empty parent path, which is no directory to create.
    if (file.has_parent_path()) {
        std::filesystem::create_directories(file.parent_path());
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in a failed state, so this one check covers opening as well
    // as writing.
    if (!out) {
        throw std::runtime_error("Cannot write test file " + file.string());
    }
}

std::string read_file(std::filesystem::path const& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw std::runtime_error("Cannot read test file " + file.string());
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace varn::test
