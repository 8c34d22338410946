/*
 * Tests how collisions and scrapes turn into sounds. impact_sound_for_listener and
 * impact_sound_for_views pick sample, volume and pan from an event without playing anything, and
 * ImpactAudio then plays such a choice once. ScrapeAudio instead holds looping sounds in four
 * slots, tied to pairs of cars, plus one for the wall, and follows start, continue and end events.
 * Both classes stay silent until enable is called, and again after stop. Variation comes from the
 * shared random stream, so the tests also count its draws.
 */
#include "audio/impact_audio.hpp"
#include "audio/original_scales.hpp"
#include "audio/scrape_audio.hpp"
#include "tests/audio/bank_fixture.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/q16_values.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace varn::audio {
namespace {

using test::BankTest;
using varn::test::error_text;

using simulation::ContactKind;
using test::one;
// The listener sits at the origin, where most events also happen, so distance takes nothing off
// their volume.
constexpr Listener ear{0, 0, 0, 3072, true};

std::array<std::uint32_t, 24> bank_samples()
{
    std::array<std::uint32_t, 24> samples{};
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Bank members are numbered from 768 in the service, so member 46 is sample 814.
        samples[i] = impact_members[i] + 768;
    }
    return samples;
}

TEST(ImpactChoice, StrengthThresholdsMembersAndGains)
{
    ImpactBank bank;
    bank.samples = bank_samples();
    SourceRandom random{1};
    struct Case {
        ContactKind kind;
        std::uint32_t strength;
        bool own;
        std::uint32_t member, volume; // volume 0: silent
    };
    // 0xA666 is about 0.65, the gain for the own car; 100 truncates to 64.
    std::uint32_t const own_full = (100u * 0xA666) >> 16;
    // Cases sit on both sides of the limits: an impact is silent at 4368 and heard at 4369, a
    // side_part_hit at 3931 and 3932. For 4369 the volume is 3932 * 16 * 100 >> 16 = 95, then 61
    // after the gain. The cone belongs to another car and gets 0x7333, about 0.45, so 44. The bang
    // at 0x8000 shows that half strength can already give full volume.
    for (Case const c :
         {Case{ContactKind::impact, 4368, true, 0, 0},
          Case{ContactKind::impact, 4369, true, 33, std::min(100u, (3932u * 16 * 100) >> 16) * 0xA666 >> 16},
          Case{ContactKind::impact, 0x10000, true, 30, own_full},
          Case{ContactKind::impact, 29127, true, 25, own_full},
          Case{ContactKind::side_part_hit, 3931, true, 0, 0},
          Case{ContactKind::side_part_hit, 3932, true, 46, ((3932u * 100) >> 16) * 0xA666 >> 16},
          Case{ContactKind::cone_struck, 0x10000, false, 45, (100u * 0x7333) >> 16},
          Case{ContactKind::exhaust_bang, 0x8000, true, 64, own_full},
          Case{ContactKind::post_springs_back, 0x10000, true, 65, own_full},
          Case{ContactKind::sign_broken, 0x10000, true, 66, own_full}}) {
        ImpactEvent const event{0, 0, 0, c.kind, c.strength, c.own};
        ImpactSound const sound = impact_sound_for_listener(event, ear, bank, &random);
        EXPECT_EQ(sound.volume, c.volume) << contact_kind_number(c.kind) << " " << c.strength;
        // A silent result has no meaningful sample or pan, so these are checked for audible cases
        // alone.
        if (c.volume != 0) {
            EXPECT_EQ(sound.sample, c.member + 768) << contact_kind_number(c.kind) << " " << c.strength;
            EXPECT_EQ(sound.pan, 68u);
        }
    }
    // Random kinds draw only when heard.
    SourceRandom const before = random;
    ImpactEvent far{100 * one, 0, 0, ContactKind::landing, 0x10000, true};
    EXPECT_EQ(impact_sound_for_listener(far, ear, bank, &random).volume, 0u);
    EXPECT_EQ(random.state, before.state);
    far.x = 0;
    SourceRandom expected = before;
    std::uint32_t const value = expected.next();
    // A landing picks one of five members, 51 to 55, by the drawn value modulo 5.
    EXPECT_EQ(impact_sound_for_listener(far, ear, bank, &random).sample, 51 + value % 5 + 768);
    EXPECT_EQ(random.state, expected.state);
    // The null stream is refused here because this kind needs a draw; side_part_hit below accepts
    // null.
    EXPECT_EQ(error_text([&] { impact_sound_for_listener(far, ear, bank, nullptr); }),
              "Source contact variation requires the shared original random stream");

    // Kinds 7 and 16 are not impact events, and 0x10001 is one step above full strength.
    for (ImpactEvent const bad : {ImpactEvent{0, 0, 0, static_cast<ContactKind>(7), 0x8000, true},
                                  ImpactEvent{0, 0, 0, static_cast<ContactKind>(16), 0x8000, true},
                                  ImpactEvent{0, 0, 0, ContactKind::side_part_hit, 0x10001, true}}) {
        EXPECT_EQ(error_text([&] { impact_sound_for_listener(bad, ear, bank, &random); }),
                  "Impact audio requires an original collision/prop event and source-bounded strength");
    }
}

TEST(ImpactChoice, SplitScreenTakesThePanOfTheLoudestViewAndTheGainOfTheLast)
{
    std::array<std::uint32_t, 24> const samples = bank_samples();
    ImpactEvent const event{10 * one, 0, 0, ContactKind::side_part_hit, 0x10000, true};
    // The cockpit view stands at the event and is the loudest, while the follow view is 10 units
    // away and comes last.
    std::vector<ListenerView> views{{Listener{10 * one, 0, 0, 3072, true}, RaceCameraView::cockpit, false},
                                    {Listener{0, 0, 0, 3072, true}, RaceCameraView::follow, false}};
    ImpactSound const sound = impact_sound_for_views(event, views, samples, nullptr);
    EXPECT_EQ(sound.pan, 68u);
    // Loudness is the full 100 of the near view, but the gain is the 0.65 of the follow view,
    // giving 64. The cockpit's own gain would leave 100, as the ImpactAudio test below shows.
    EXPECT_EQ(sound.volume, (100u * 0xA666) >> 16);
    // Other cars are not heard in exterior views.
    ImpactEvent other = event;
    other.own_car = false;
    std::vector<ListenerView> const exterior{
        {Listener{10 * one, 0, 0, 3072, true}, RaceCameraView::near, false}};
    EXPECT_EQ(impact_sound_for_views(other, exterior, samples, nullptr).volume, 0u);
    EXPECT_EQ(error_text([&] { impact_sound_for_views(event, {}, samples, nullptr); }),
              "Source contact spatial query requires one to four active listeners");
}

TEST_F(BankTest, ImpactsPlayOnceAndStopOnlyTheirOwnVoices)
{
    ImpactAudio impacts(service, store, SoundBankKey{0, 1, RaceCameraView::cockpit});
    ImpactEvent const crash{0, 0, 0, ContactKind::side_part_hit, 0x10000, true};
    impacts.on_impact(crash, ear, &random);
    EXPECT_EQ(impacts.plays(), 0u); // not enabled yet
    impacts.enable();
    impacts.on_impact(crash, ear, &random);
    EXPECT_EQ(impacts.plays(), 1u);
    EXPECT_EQ(impacts.last_sample(), 46u);
    // In the cockpit the own car's impact keeps its full volume.
    EXPECT_EQ(impacts.last_volume(), 100u);
    EXPECT_EQ(service.playing_voice_count(), 1u);
    // The sample has 4400 frames, and the 64 extra ones carry the mix past its end, so a sound
    // that looped would still be playing.
    service.mix_offline(4400 + 64); // one play of the sample
    EXPECT_EQ(service.playing_voice_count(), 0u);

    impacts.on_impact(crash, ear, &random);
    service.stop_voice(1);
    // Another sound takes voice 1 after an impact used it. The impact object may still hold that
    // id, so stop has to tell its own play from the new one.
    VoiceId const other = service.start_original_sample(768 + 46, 0, 50, 64);
    ASSERT_EQ(other, 1u);
    impacts.on_impact(crash, ear, &random);
    impacts.stop();
    EXPECT_TRUE(service.voice_playing(other));
    EXPECT_EQ(service.playing_voice_count(), 1u);
    // stop also disables the object, so this impact is dropped and the count stays at 3.
    impacts.on_impact(crash, ear, &random);
    EXPECT_EQ(impacts.plays(), 3u);

    // The rival's impact is silent because of the exterior view, not for lack of enabling, which
    // is why enable is called first.
    impacts.set_camera(RaceCameraView::near);
    impacts.enable();
    ImpactEvent rival = crash;
    rival.own_car = false;
    impacts.on_impact(rival, ear, &random);
    EXPECT_EQ(impacts.plays(), 3u);
    EXPECT_EQ(error_text([&] {
                  // Gains are Q16 fractions, so 0x10001 lies just above the limit of 1.0.
                  ImpactAudio(service, ImpactBank{{}, 0x10001, 0});
              }),
              "Invalid original impact camera gain");
}

TEST_F(BankTest, ScrapesTakeSlotsStartUpdateAndStop)
{
    ScrapeAudio scrapes(service, store, SoundBankKey{0, 1, RaceCameraView::cockpit});
    scrapes.enable();
    scrapes.on_car_scrape(1, 2, ContactKind::scrape_start, 0, 0, 0, 0x4000, ear, random);
    // A pair is found in either order, so the caller need not sort the two cars.
    EXPECT_TRUE(scrapes.pair_scraping(2, 1));
    EXPECT_EQ(scrapes.plays(), 1u);
    // Strength 0x4000 gives volume 50, and 50 * 100 / 127 is 39 in integer arithmetic.
    EXPECT_NEAR(peaks(4400).first, 0.5f * original_volume_gain(50 * 100 / 127), 0.02f);

    // A continue from far away updates the voice but does not end it, so the scrape can become
    // audible again without a new start.
    scrapes.on_car_scrape(2, 1, ContactKind::scrape_continue, 20 * one, 0, 0, 0x4000, ear, random);
    EXPECT_EQ(service.playing_voice_count(), 1u);
    scrapes.on_car_scrape(1, 2, ContactKind::scrape_end, 0, 0, 0, 0x4000, ear, random);
    EXPECT_EQ(service.playing_voice_count(), 0u);
    EXPECT_TRUE(scrapes.pair_scraping(1, 2)); // the slot stays
    // After an end, a continue does not bring the sound back even though the pair still has its
    // slot; that takes a new start.
    scrapes.on_car_scrape(1, 2, ContactKind::scrape_continue, 0, 0, 0, 0x4000, ear, random);
    EXPECT_EQ(service.playing_voice_count(), 0u);

    // Four slots at most; a fifth scrape is silent and its pair keeps no slot.
    for (std::uint32_t a = 3; a < 7; ++a) {
        scrapes.on_car_scrape(a, 0, ContactKind::scrape_start, 0, 0, 0, 0x4000, ear, random);
    }
    EXPECT_EQ(service.playing_voice_count(), 4u);
    scrapes.on_car_scrape(9, 0, ContactKind::scrape_start, 0, 0, 0, 0x4000, ear, random);
    EXPECT_FALSE(scrapes.pair_scraping(9, 0));
    EXPECT_EQ(service.playing_voice_count(), 4u);
    // Each start steps the random stream, heard or not.
    SourceRandom expected{12345};
    // Six starts were sent, but five draws are expected, matching the five that got a slot.
    for (int i = 0; i < 5; ++i) {
        expected.next();
    }
    EXPECT_EQ(random.state, expected.state);

    scrapes.stop();
    EXPECT_EQ(service.playing_voice_count(), 0u);
    // stop switches the object off, so it must be enabled again before the wall scrape.
    scrapes.enable();
    scrapes.on_wall_scrape(0, 0, 0, 0x4000, ear, random);
    EXPECT_TRUE(scrapes.wall_scrape_playing());
    // A quarter of full speed, 0x4000, already gives volume 50, so the volume rises at twice the
    // speed fraction.
    EXPECT_EQ(scrapes.wall_scrape_volume(), 50u);
    scrapes.on_wall_scrape(0, 0, 0, 0x4000, ear, random);
    EXPECT_EQ(service.playing_voice_count(), 1u); // restarted, not doubled
    // There is no end event for the wall; a tangential speed of 0 is what stops it.
    scrapes.on_wall_scrape(0, 0, 0, 0, ear, random);
    EXPECT_FALSE(scrapes.wall_scrape_playing());
    EXPECT_EQ(service.playing_voice_count(), 0u);

    EXPECT_EQ(error_text([&] { scrapes.on_wall_scrape(0, 0, 0, 0x10001, ear, random); }),
              "Wall scrape requires source-bounded tangential speed");
    EXPECT_EQ(error_text(
                  [&] { scrapes.on_scrape_event(0, static_cast<ContactKind>(13), 0, 0, 0, 0, ear, random); }),
              "Source scrape event requires handle0..3 and kind10..12");
    // Handles 0 to 3 name the four slots. Handle 4 raises std::out_of_range, so the exception type
    // is checked here instead of a text.
    EXPECT_THROW(scrapes.on_scrape_event(4, ContactKind::scrape_start, 0, 0, 0, 0, ear, random),
                 std::out_of_range);
    EXPECT_EQ(error_text([&] { ScrapeAudio(service, scrape_sample, 0x10001); }),
              "Invalid source wall scrape camera gain");
}

} // namespace
} // namespace varn::audio
