#pragma once

// Internal to the scene session: the race's sounds, built with its presentation, and what feeds
// them between steps.

#include "audio/championship_commentary.hpp"
#include "audio/driving_audio.hpp"
#include "audio/engine_audio.hpp"
#include "audio/impact_audio.hpp"
#include "audio/pause_cues.hpp"
#include "audio/race_cues.hpp"
#include "audio/rival_engine_audio.hpp"
#include "audio/scrape_audio.hpp"
#include "session/session_trace_view.hpp"
#include "session/wheel_queue.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace varn {

struct SessionSounds {
    std::unique_ptr<audio::PauseCues> pause_cues;
    std::unique_ptr<audio::EngineAudio> engine_audio;
    std::unique_ptr<audio::RivalEngineAudio> rival_engine_audio;
    std::unique_ptr<audio::DrivingAudio> driving_audio;
    std::array<std::unique_ptr<audio::DrivingAudio>, 16> actor_driving_audio;
    std::unique_ptr<audio::ImpactAudio> impact_audio;
    std::unique_ptr<audio::ScrapeAudio> scrape_audio;
    std::unique_ptr<audio::StartLightAudio> start_light_audio;
    std::unique_ptr<audio::PitLaneCue> pit_lane_cue;
    std::unique_ptr<audio::HornAudio> horn_audio;
    std::unique_ptr<audio::ThunderAudio> thunder_audio;
    std::unique_ptr<audio::FinishLoopAudio> finish_loop_audio;
    std::unique_ptr<audio::ChampionshipCommentary> commentary;
    std::optional<audio::DrivingBank> driving_bank; // player one's, shared with the per-actor sounds
    bool game_music = false;
    ActorWheelQueues wheel_queues{};
    SoundCounters counters;
    std::uint64_t car_impact_count = 0;

    // The pit-lane cue stops and no pair scrapes any longer (a race put back to its start).
    void clear_track_cues()
    {
        if (pit_lane_cue) {
            pit_lane_cue->stop();
        }
        if (scrape_audio) {
            scrape_audio->clear_pairs();
        }
    }

    // A scrape sound plays for a pair only while the race's scrape sound is built and says so.
    std::function<bool(unsigned, unsigned)> scrape_gate()
    {
        return [this](unsigned a, unsigned b) {
            return scrape_audio != nullptr && scrape_audio->pair_scraping(a, b);
        };
    }
};

} // namespace varn
