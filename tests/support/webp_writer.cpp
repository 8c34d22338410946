/*
 * Encodes raw RGBA pixels as lossless WebP images, still or animated, through libwebp. Both
 * encoders share one configuration and one import step, which hands over a picture that the caller
 * must free. Library failures are collected in a flag where buffers are still held, so that these
 * are released before fail() throws.
 */
#include "tests/support/webp_writer.hpp"

#include <gtest/gtest.h>
#include <stdexcept>
#include <webp/encode.h>
#include <webp/mux.h>

namespace varn::test {
namespace {

// Records a test failure and then throws, so the test stays failed even if a caller catches the
// exception, and no encoder goes on with half-built data.
void fail(char const* what)
{
    ADD_FAILURE() << what;
    throw std::runtime_error(what);
}

// Imports `rgba` into `picture` for exact lossless encoding.
void import_rgba(WebPPicture& picture, int width, int height, std::uint8_t const* rgba)
{
    if (!WebPPictureInit(&picture)) {
        fail("WebPPictureInit failed");
    }
    // Lossless encoding works on ARGB samples, so this must be set before the import, which
    // otherwise converts the pixels to YUV.
    picture.use_argb = 1;
    picture.width = width;
    picture.height = height;
    if (!WebPPictureImportRGBA(&picture, rgba, width * 4)) {
        WebPPictureFree(&picture);
        fail("WebPPictureImportRGBA failed");
    }
}

WebPConfig lossless_config()
{
    WebPConfig config;
    if (!WebPConfigInit(&config)) {
        fail("WebPConfigInit failed");
    }
    config.lossless = 1;
    // Without this the encoder may change the colour of fully transparent pixels, and the image
    // would not come back exactly.
    config.exact = 1;
    // Method and quality 0 mean the least effort, which in lossless mode costs file size and no
    // pixel accuracy.
    config.method = 0;
    config.quality = 0;
    return config;
}

} // namespace

std::vector<std::uint8_t> encode_webp(int width, int height, std::span<std::uint8_t const> rgba)
{
    // The import receives a bare pointer without a length, so a short buffer has to be refused
    // here.
    if (rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
        fail("encode_webp: pixel count does not match the size");
    }
    WebPConfig config = lossless_config();
    WebPPicture picture;
    import_rgba(picture, width, height, rgba.data());
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    bool const ok = WebPEncode(&config, &picture) != 0;
    WebPPictureFree(&picture);
    // The bytes are copied before the writer's buffer is cleared, and the result is checked after
    // that, so a failed encode releases its memory too.
    std::vector<std::uint8_t> out(writer.mem, writer.mem + writer.size);
    WebPMemoryWriterClear(&writer);
    if (!ok) {
        fail("WebPEncode failed");
    }
    return out;
}

std::vector<std::uint8_t> encode_webp(int width, int height, std::array<std::uint8_t, 4> rgba)
{
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        std::copy(rgba.begin(), rgba.end(), pixels.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // The vector converts to a span, which selects the overload above rather than this one.
    return encode_webp(width, height, pixels);
}

std::vector<std::uint8_t> encode_animated_webp(int width, int height, int frames)
{
    WebPAnimEncoderOptions options;
    if (!WebPAnimEncoderOptionsInit(&options)) {
        fail("WebPAnimEncoderOptionsInit failed");
    }
    options.allow_mixed = 0;
    WebPAnimEncoder* const encoder = WebPAnimEncoderNew(width, height, &options);
    if (encoder == nullptr) {
        fail("WebPAnimEncoderNew failed");
    }
    WebPConfig config = lossless_config();
    bool ok = true;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (int frame = 0; frame < frames && ok; ++frame) {
        // Frames 0 to 3 get 40, 100, 160 and 220; frame 4 wraps from 280 to 24. The first 64
        // frames all differ.
        auto const grey = static_cast<std::uint8_t>(40 + 60 * frame);
        for (std::size_t i = 0; i < pixels.size(); i += 4) {
            pixels[i] = pixels[i + 1] = pixels[i + 2] = grey;
            pixels[i + 3] = 255;
        }
        WebPPicture picture;
        import_rgba(picture, width, height, pixels.data());
        // Timestamps are start times in milliseconds, so frames begin at 0, 100, 200 and so on.
        ok = WebPAnimEncoderAdd(encoder, &picture, frame * 100, &config) != 0;
        WebPPictureFree(&picture);
    }
    // The null frame ends the stream, and its timestamp gives the last frame its 100 ms. It must
    // come before assembling.
    ok = ok && WebPAnimEncoderAdd(encoder, nullptr, frames * 100, nullptr) != 0;
    WebPData data;
    WebPDataInit(&data);
    ok = ok && WebPAnimEncoderAssemble(encoder, &data) != 0;
    // WebPDataInit zeroed the data, so after a failure this copies an empty range.
    std::vector<std::uint8_t> out(data.bytes, data.bytes + data.size);
    WebPDataClear(&data);
    WebPAnimEncoderDelete(encoder);
    if (!ok) {
        fail("WebPAnimEncoder failed");
    }
    return out;
}

} // namespace varn::test
