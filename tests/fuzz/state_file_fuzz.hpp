#pragma once

// Shared by the harnesses of the native state files: the input is a flag byte and a file image.
// With bit 0 of the flag set and an image of the layout's size, the harness fills in the header
// and the CRC-32 trailer (through the program's own writer), so the fuzzer reaches the payload.

#include "data/native_state_file.hpp"
#include "tests/fuzz/fuzz_support.hpp"

#include <vector>

namespace varn::fuzz {

// Writes the image named by the input to `name` in the scratch directory and returns its path.
inline std::filesystem::path native_input_file(Bytes input, NativeLayout layout, std::string_view name)
{
    std::filesystem::path const path = scratch_directory() / name;
    Bytes const image = input.empty() ? input : input.subspan(1);
    if (!input.empty() && (input[0] & 1) != 0 && image.size() == layout.size) {
        std::vector<std::uint8_t> bytes(image.begin(), image.end());
        write_native_state_file(path, bytes, layout);
    } else {
        scratch_file(name, as_text(image));
    }
    return path;
}

} // namespace varn::fuzz
