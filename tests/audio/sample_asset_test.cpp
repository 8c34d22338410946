#include "audio/sample_asset.hpp"
#include "audio/service.hpp"
#include "data/asset_store.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wav_writer.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace varn::audio {
namespace {

using test::error_text;
namespace fs = std::filesystem;

constexpr std::uint32_t id = 28672;

// A store over a game root and a bundled root, and an offline service to load into.
class SampleAssetTest : public ::testing::Test {
  protected:
    SampleAssetTest()
    {
        fs::create_directories(game);
        fs::create_directories(bundled);
    }
    void write(fs::path const& file, std::vector<std::uint8_t> const& bytes)
    {
        test::write_bytes(file, bytes);
    }
    static std::vector<std::uint8_t> wav(std::uint32_t rate)
    {
        std::vector<std::int16_t> const level(64, 8192);
        return test::wav_file(level, 1, rate);
    }
    std::uint32_t load(std::string_view relative)
    {
        AssetStore const store(game, bundled);
        return load_sample_asset(service, id, store, relative);
    }
    // The loaded sample's frames as the mixer plays them at 44100 Hz from a 44100 Hz source.
    std::vector<float> first_frames(std::size_t frames)
    {
        service.start_sample(id, 1, 1.0f);
        return service.mix_offline(frames);
    }

    test::TempDir temp;
    fs::path const game = temp / "game";
    fs::path const bundled = temp / "bundled";
    Service service{Settings{}, true};
};

TEST_F(SampleAssetTest, AnOggReplacementInEitherRootIsDecodedInstead)
{
    // The decoder goes by the content, so a WAV image stands in for the replacement's bytes; the
    // given file is not decodable, so it cannot have been the one read.
    write(game / "fe/sounds/option.wav", {'n', 'o', 't'});
    write(bundled / "fe/sounds/option.ogg", wav(16000));
    EXPECT_EQ(load("fe/sounds/option.wav"), 16000u);
    fs::remove(bundled / "fe/sounds/option.ogg");
    write(game / "fe/sounds/option.ogg", wav(11025));
    EXPECT_EQ(load("fe/sounds/option.wav"), 11025u);
    write(game / "speech/pc/noext.ogg", wav(8000));
    EXPECT_EQ(load("speech/pc/noext"), 8000u);
}

TEST_F(SampleAssetTest, RawFilesAreUnsigned8BitMonoAt22050Hz)
{
    struct Case {
        std::uint8_t byte;
        float level;
    };
    for (Case const c : {Case{255, 0.9921875f}, Case{0, -1.0f}, Case{192, 0.5f}}) {
        write(game / "speech/pc/english/rend/ERC2.raw", std::vector<std::uint8_t>(22050, c.byte));
        EXPECT_EQ(load("speech/pc/english/rend/ERC2.raw"), 22050u);
        // One second of a constant level, played at the mixer's 44100 Hz.
        std::vector<float> const out = first_frames(48000);
        EXPECT_NEAR(out[2 * 20000], c.level, 1e-3f) << int{c.byte};
        EXPECT_NEAR(out[2 * 20000 + 1], c.level, 1e-3f) << int{c.byte};
        EXPECT_EQ(out[2 * 45000], 0.0f) << int{c.byte};
    }
    write(game / "speech/pc/one.raw", {255});
    EXPECT_EQ(load("speech/pc/one.raw"), 22050u);
}

TEST_F(SampleAssetTest, OnlyALowerCaseRawExtensionIsRawAndFailuresKeepTheOldSample)
{
    write(game / "speech/pc/upper.RAW", wav(16000));
    EXPECT_EQ(load("speech/pc/upper.RAW"), 16000u);

    write(game / "speech/pc/empty.raw", {});
    EXPECT_EQ(error_text([&] { load("speech/pc/empty.raw"); }),
              "Championship commentary: empty original RAW sample");
    EXPECT_TRUE(error_text([&] { load("speech/pc/absent.raw"); }).starts_with("Asset not found: "));
    write(game / "fe/sounds/bad.wav", {'j', 'u', 'n', 'k'});
    EXPECT_TRUE(error_text([&] { load("fe/sounds/bad.wav"); }).starts_with("Decode sample bytes: "));
    EXPECT_NE(service.start_sample(id, 1, 1.0f), 0u);
}

// WAV images that would reach the mixer's decoder with a format it divides by or cannot play.
TEST_F(SampleAssetTest, AHostileWavFormatIsRefusedBeforeTheMixer)
{
    std::string const message =
        "Sample WAV requires one or two channels, a nonzero rate and a supported, consistent sample format";
    std::vector<std::int16_t> const level(2, 8192);
    test::Bytes const good = test::wav_file(level, 1, 22050);
    ASSERT_EQ(good.size(), 48u);
    auto with = [&](std::size_t at, std::uint16_t value) {
        test::ByteWriter out{good};
        out.patch_u16(at, value);
        return out.bytes;
    };
    // The format chunk's fields: code 20, channels 22, rate 24, block alignment 32, bits 34.
    test::ByteWriter extensible;
    extensible.text("RIFF").u32(60).text("WAVE").text("fmt ").u32(40);
    extensible.u16(0xFFFE).u16(1).u32(22050).u32(44100).u16(2).u16(16).u16(22).u16(16).u32(4).u32(2);
    extensible.zeros(12).text("data").u32(0);
    test::ByteWriter twice{good};
    twice.bytes.resize(36);
    twice.text("fmt ").u32(16).u16(1).u16(0).u32(22050).u32(0).u16(0).u16(16);
    twice.text("data").u32(4).i16(1).i16(2);
    twice.patch_u32(4, static_cast<std::uint32_t>(twice.size() - 8));
    // "WAVE" and the length first, with no RIFF form around it, as the decoder also accepts.
    test::Bytes const no_channels = with(22, 0);
    test::ByteWriter bare;
    bare.text("WAVE").u32(40).raw(std::span(no_channels).subspan(12));
    struct Case {
        char const* what;
        test::Bytes bytes;
    };
    for (auto const& [what, bytes] : std::vector<Case>{
             {"no channels", with(22, 0)},
             {"three channels", with(22, 3)},
             {"no rate", with(24, 0)},
             {"twelve bits", with(34, 12)},
             {"no bits", with(34, 0)},
             {"adpcm", with(20, 2)},
             {"block alignment", with(32, 4)},
             {"extensible adpcm", extensible.bytes},
             {"a second bad format chunk", twice.bytes},
             {"bare WAVE form", bare.bytes},
             {"no format chunk", test::Bytes(good.begin(), good.begin() + 12)},
             {"not WAVE", with(8, 0x5858)},
         }) {
        EXPECT_EQ(error_text([&] { check_encoded_sample(bytes); }), message) << what;
        write(game / "fe/sounds/hostile.wav", bytes);
        EXPECT_EQ(error_text([&] { load("fe/sounds/hostile.wav"); }), message) << what;
    }

    extensible.patch_u16(44, 1); // the sub-format now names integer PCM
    EXPECT_NO_THROW(check_encoded_sample(extensible.bytes));
    check_encoded_sample(test::bytes_of("OggS and anything after"));
    write(game / "fe/sounds/stereo.wav", test::wav_file(std::vector<std::int16_t>(8, 100), 2, 44100));
    EXPECT_EQ(load("fe/sounds/stereo.wav"), 44100u);
}

} // namespace
} // namespace varn::audio
