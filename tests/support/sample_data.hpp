#pragma once

#include <filesystem>

namespace varn::test {

// One contribution to the sample game data; `root` is the "sample-data" directory being written.
using SampleWriter = void (*)(std::filesystem::path const& root);

struct SampleRegistration {
    SampleRegistration(char const* name, SampleWriter writer);
};

} // namespace varn::test

// Defines a writer of part of the sample game-data tree, run by varn_make_sample_data.
// Put each in its own tests/support/sample_<name>.cpp.
#define VARN_SAMPLE_DATA(name)                                                                               \
    static void varn_sample_##name(std::filesystem::path const& root);                                       \
    static ::varn::test::SampleRegistration const varn_sample_registration_##name{#name,                     \
                                                                                  &varn_sample_##name};      \
    static void varn_sample_##name(std::filesystem::path const& root)
