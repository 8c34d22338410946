#pragma once

#include <memory>

namespace varn::audio {
class EngineAudio;
class DrivingAudio;
class ImpactAudio;
class ScrapeAudio;
} // namespace varn::audio

namespace varn {

// The owning slots of one local player's engine, driving, impact and scrape sounds, which the
// race's loading fills.
struct DrivingSounds {
    std::unique_ptr<audio::EngineAudio>* engine = nullptr;
    std::unique_ptr<audio::DrivingAudio>* driving = nullptr;
    std::unique_ptr<audio::ImpactAudio>* impact = nullptr;
    std::unique_ptr<audio::ScrapeAudio>* scrape = nullptr;
};

} // namespace varn
