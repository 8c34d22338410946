/*
 * Serializes a ghost file image into a byte string in a fixed field order: header, driver name,
 * samples and trailing bytes, without validating anything, so tests can also produce malformed
 * files.
 */
#include "tests/support/ghost_file_writer.hpp"

#include "tests/support/byte_writer.hpp"

namespace varn::test {

std::string ghost_file_bytes(GhostFileImage const& image)
{
    ByteWriter out;
    // An overridden count changes only the number written: two samples with a sample_count of 5
    // still put two samples in the file.
    out.text(image.magic)
        .u32(image.version)
        .u32(image.track)
        .u32(image.car)
        .u32(image.weather)
        .u32(image.best_ms)
        .u32(image.sample_count.value_or(static_cast<std::uint32_t>(image.samples.size())))
        .u32(image.name_length.value_or(static_cast<std::uint32_t>(image.driver_name.size())))
        .text(image.driver_name);
    for (GhostFileSample const& sample : image.samples) {
        for (std::int16_t value : sample.rows) {
            out.i16(value);
        }
        for (std::int32_t value : sample.position) {
            out.i32(value);
        }
        out.u32(sample.time_ms);
    }
    out.text(image.trailing);
    return {reinterpret_cast<char const*>(out.bytes.data()), out.bytes.size()};
}

} // namespace varn::test
