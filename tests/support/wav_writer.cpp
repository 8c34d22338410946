/*
 * Writes a 44-byte PCM header followed by the samples, with its sizes derived from the sample
 * count.
 */
#include "tests/support/wav_writer.hpp"

namespace varn::test {

Bytes wav_file(std::span<std::int16_t const> samples, std::uint16_t channels, std::uint32_t rate)
{
    // The count covers the values of all channels together. Four values make 8 data bytes, and the
    // RIFF size 36 + 8 = 44 leaves out its own 8-byte chunk header, so the file has 52 bytes.
    auto const data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
    ByteWriter out;
    out.text("RIFF").u32(36 + data_bytes).text("WAVE");
    out.text("fmt ")
        .u32(16)
        .u16(1)
        .u16(channels)
        .u32(rate)
        .u32(rate * channels * 2)
        .u16(channels * 2)
        .u16(16);
    out.text("data").u32(data_bytes);
    for (std::int16_t const sample : samples) {
        out.i16(sample);
    }
    return out.bytes;
}

} // namespace varn::test
