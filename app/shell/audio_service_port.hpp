#pragma once

#include "app/shell/audio_port.hpp"
#include "audio/frontend_cues.hpp"
#include "audio/service.hpp"

namespace varn {

// The application's audio seam over the real audio service, which it owns. Main thread only.
class AudioServicePort final : public AudioPort {
  public:
    // Opens the service; throws what audio::Service's constructor throws.
    AudioServicePort(audio::Settings const& settings, bool offline) : service_{settings, offline} {}

    bool is_active() const override { return service_.is_active(); }
    bool is_offline() const override { return service_.is_offline(); }
    std::vector<float> mix_offline(std::uint32_t frames) override { return service_.mix_offline(frames); }
    void play_event(audio::Event const& event) override { service_.play_event(event); }
    void load_frontend_cues(AssetStore const& store) override;
    bool play_frontend_cue(std::uint32_t cue, std::uint32_t language) override;
    void forget_announcement() override { announcement_ = {}; }

    // The service itself, for the subsystems that play through it.
    audio::Service* service() override { return &service_; }

  private:
    audio::Service service_;
    bool cues_loaded_ = false;
    audio::OwnedVoice announcement_; // the last code announcement, cut by the next one
};

} // namespace varn
