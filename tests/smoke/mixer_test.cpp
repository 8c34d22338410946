// The audio stack mixes offline: one second of silence through the mixer, no device needed.
#include <SDL3/SDL.h>
#include <SDL3_mixer/SDL_mixer.h>
#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

TEST(Smoke, MixesOneSecondOfSilenceOffline)
{
    ASSERT_TRUE(MIX_Init()) << SDL_GetError();
    SDL_AudioSpec const spec{SDL_AUDIO_S16, 2, 44100};
    MIX_Mixer* mixer = MIX_CreateMixer(&spec);
    ASSERT_NE(mixer, nullptr) << SDL_GetError();

    std::vector<Sint16> samples(44100 * 2, 0x1234);
    int const bytes = static_cast<int>(samples.size() * sizeof(Sint16));
    int const produced = MIX_Generate(mixer, samples.data(), bytes);
    // With no track playing nothing is mixed, and the whole buffer is silence.
    EXPECT_GE(produced, 0) << SDL_GetError();
    EXPECT_LE(produced, bytes);
    EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](Sint16 s) { return s == 0; }));

    MIX_DestroyMixer(mixer);
    MIX_Quit();
}
