#pragma once

// Shared by the harnesses. A reader may refuse an input with an exception carrying its sentence;
// a crash, a sanitizer report, a hang or a huge allocation is what the fuzzer reports.

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace varn::fuzz {

using Bytes = std::span<std::uint8_t const>;

// Runs `read`; an exception derived from std::exception is a refusal.
template <class Read> void refused_or_read(Read&& read)
{
    try {
        read();
    } catch (std::exception const&) {
    }
}

// Ends the run with a report when a property of a successful read does not hold.
inline void require(bool holds, char const* what)
{
    if (!holds) {
        std::fprintf(stderr, "fuzz: property failed: %s\n", what);
        std::abort();
    }
}

// The little-endian u32 at `at`, 0 past the end.
inline std::uint32_t u32_at(Bytes bytes, std::size_t at)
{
    if (bytes.size() < at + 4) {
        return 0;
    }
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 | std::uint32_t{bytes[at + 2]} << 16 |
           std::uint32_t{bytes[at + 3]} << 24;
}

// Splits an input at a leading u32 length: the first part, then the rest (a short input gives
// the whole input as the first part).
inline std::pair<Bytes, Bytes> split_at_length(Bytes bytes)
{
    if (bytes.size() < 4) {
        return {bytes, {}};
    }
    std::size_t const first = std::min<std::size_t>(u32_at(bytes, 0), bytes.size() - 4);
    return {bytes.subspan(4, first), bytes.subspan(4 + first)};
}

// A private directory for readers that take a path, removed when the process ends; those of
// earlier runs that ended without cleaning up (a crash) are removed when it is made.
inline std::filesystem::path const& scratch_directory()
{
    // Never destroyed, so that the exit handler can still read it.
    static std::filesystem::path const* const directory = [] {
        std::filesystem::path const base =
            std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
        std::error_code ignored;
        for (auto const& entry : std::filesystem::directory_iterator(base, ignored)) {
            std::string const name = entry.path().filename().string();
            if (name.starts_with("varn-fuzz-") && name.size() > 10 &&
                name.find_first_not_of("0123456789", 10) == std::string::npos &&
                ::kill(static_cast<pid_t>(std::stol(name.substr(10))), 0) != 0 && errno == ESRCH) {
                std::filesystem::remove_all(entry.path(), ignored);
            }
        }
        auto* const dir = new std::filesystem::path(base / ("varn-fuzz-" + std::to_string(::getpid())));
        std::filesystem::create_directories(*dir);
        std::atexit([] {
            std::error_code unused;
            std::filesystem::remove_all(scratch_directory(), unused);
        });
        return dir;
    }();
    return *directory;
}

// Writes `bytes` to `name` inside the scratch directory, replacing it, and returns its path.
inline std::filesystem::path scratch_file(std::string_view name, std::string_view bytes)
{
    std::filesystem::path const path = scratch_directory() / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

inline std::string_view as_text(Bytes bytes)
{
    return {reinterpret_cast<char const*>(bytes.data()), bytes.size()};
}

// The whole file at `path`.
inline std::string read_whole(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace varn::fuzz

#define VARN_FUZZ_HARNESS(data, size)                                                                        \
    extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
