/*
 * Plays looping scrapes between cars and along walls on a small set of shared voice slots. A car
 * pair claims a slot at its first scrape start and keeps it in a symmetric table until the pair is
 * ended; the wall scrape takes a free slot afresh on each call. Both go through the same event
 * handler, which turns position, strength and camera gain into a volume and starts, updates or
 * stops the slot's voice. Events are ignored while the channel is not enabled.
 */
#include "audio/scrape_audio.hpp"

#include "audio/service.hpp"

#include <algorithm>
#include <stdexcept>

namespace varn::audio {
namespace {

// The scrape's loudness: the spatial volume times four times the strength, within 0..100.
std::int64_t scrape_level(SpatialSound const& sp, std::uint32_t strength)
{
    if (!sp.audible) {
        return 0;
    }
    // A spatial volume of 20 << 16 at strength 0x8000 gives 40; at full strength 25 << 16 already
    // reaches the limit of 100.
    return std::clamp<std::int64_t>((std::int64_t{sp.volume} * 4 * strength) >> 32, 0, 100);
}

std::size_t pair_index(std::uint32_t a, std::uint32_t b)
{
    // Row a, column b of a 16-wide table: (2, 5) is 37 and (5, 2) is 82. An index b of 16 or more
    // would land in another row.
    return std::size_t{a} * 16 + b;
}

} // namespace

std::uint32_t scrape_camera_gain(RaceCameraView camera)
{
    validate_camera(camera);
    // Gains in 16.16: about 0.65 from follow, 0.6 from the distant views and 1.0 from the close
    // ones.
    return ListeningValues<std::uint32_t>{.follow = 0xA666, .distant = 0x9999, .close = 0x10000}.of(camera);
}

ScrapeAudio::ScrapeAudio(Service& service, std::uint32_t sample, std::uint32_t camera_gain)
    : service_{service}, sample_{sample}, camera_gain_{camera_gain}
{
    if (camera_gain_ > 0x10000) {
        throw std::runtime_error("Invalid source wall scrape camera gain");
    }
    pairs_.fill(no_slot);
}

ScrapeAudio::ScrapeAudio(Service& service, AssetStore const& store, SoundBankKey const& key)
    : ScrapeAudio(
          service,
          [&] {
              BfpArchive const archive = open_sound_bank(store, key);
              decode_bank_member(service, archive, 50, impact_sample_base);
              return scrape_sample;
          }(),
          scrape_camera_gain(key.camera))
{
}

ScrapeAudio::~ScrapeAudio()
{
    try {
        stop();
    } catch (...) {
        // A destructor cannot report; the voices are the service's to reclaim.
    }
}

void ScrapeAudio::set_camera(RaceCameraView camera)
{
    // A scrape already sounding takes the new gain only with its next event.
    camera_gain_ = scrape_camera_gain(camera);
}

void ScrapeAudio::stop()
{
    for (OwnedVoice& slot : slots_) {
        if (slot.playing(service_)) {
            service_.stop_voice(slot.id);
        }
    }
    // Clears the wall's slot, volume and pan as well. The pair table is left alone; only
    // end_pair() gives up a pair's entry.
    stop_wall_scrape();
    enabled_ = false;
}

void ScrapeAudio::on_scrape_event(int slot, simulation::ContactKind kind, std::int32_t x, std::int32_t y,
                                  std::int32_t z, std::uint32_t strength, Listener const& listener,
                                  SourceRandom& random)
{
    // A negative slot comes from free_slot() finding none, and the event is then dropped before
    // its kind is checked.
    if (!enabled_ || slot < 0) {
        return;
    }
    bool const playing = slot_playing(slot);
    if (!simulation::is_scrape(kind)) {
        throw std::runtime_error("Source scrape event requires handle0..3 and kind10..12");
    }
    SpatialSound const sp = spatialize(x, y, z, listener);
    std::int64_t const v = scrape_level(sp, strength);
    // Drawn before the loudness tests, so the random stream moves on even for a start too faint to
    // be heard.
    if (kind == simulation::ContactKind::scrape_start) {
        random.next(); // the game steps its stream here; the value is not used
    }
    OwnedVoice& voice = slots_.at(static_cast<std::size_t>(slot));
    // Handled before the loudness tests, since a scrape must stop even when its end is out of
    // earshot.
    if (kind == simulation::ContactKind::scrape_end) {
        if (playing) {
            service_.stop_voice(voice.id);
        }
        return;
    }
    // Half the gain is applied: a level of 40 becomes 20 from the cockpit and 12 from the follow
    // view.
    std::int64_t const half = camera_gain_ / 2;
    if (half == 0 || v == 0) {
        return;
    }
    std::int64_t const level = (v * half) >> 16;
    // Returning here leaves a voice that is already playing at its last volume and pan.
    if (level == 0) {
        return;
    }
    auto const volume = static_cast<std::uint32_t>(std::min<std::int64_t>(level, 100));
    // A start on a busy slot does not restart its loop, and a continue never starts a voice.
    if (kind == simulation::ContactKind::scrape_start && !playing) {
        VoiceId const id = service_.start_original_sample(sample_, 0, volume, sp.pan);
        voice = OwnedVoice::started(service_, id);
        if (id != 0) {
            ++plays_;
        }
    } else if (kind == simulation::ContactKind::scrape_continue && playing) {
        service_.set_original_voice(voice.id, volume, sp.pan, 1.0f);
    }
    // Asked again because the start above may have failed; the wall's readings are kept only for a
    // voice that sounds.
    if (slot == wall_slot_ && slot_playing(slot)) {
        wall_volume_ = volume;
        wall_pan_ = sp.pan;
    }
}

void ScrapeAudio::on_car_scrape(std::uint32_t a, std::uint32_t b, simulation::ContactKind kind,
                                std::int32_t x, std::int32_t y, std::int32_t z, std::uint32_t strength,
                                Listener const& listener, SourceRandom& random)
{
    if (!enabled_) {
        return;
    }
    std::uint8_t entry = pairs_.at(std::size_t{b} + std::size_t{a} * 16);
    // Both orders of the pair are written, so a later event finds the same slot whichever car is
    // named first. With no free slot the entry stays empty and the next start tries again.
    if (kind == simulation::ContactKind::scrape_start && entry == no_slot) {
        int const slot = free_slot();
        entry = slot < 0 ? no_slot : static_cast<std::uint8_t>(slot);
        pairs_.at(pair_index(a, b)) = entry;
        pairs_.at(pair_index(b, a)) = entry;
    }
    if (entry != no_slot) {
        on_scrape_event(entry, kind, x, y, z, strength, listener, random);
    }
}

void ScrapeAudio::on_wall_scrape(std::int32_t x, std::int32_t y, std::int32_t z, std::uint32_t speed,
                                 Listener const& listener, SourceRandom& random)
{
    // Tested before the enabled flag, so a speed out of range throws even on a silent channel.
    if (speed > 0x10000) {
        throw std::runtime_error("Wall scrape requires source-bounded tangential speed");
    }
    if (!enabled_) {
        return;
    }
    // The old scrape is stopped first so that its slot can be taken again; a speed of 0 does no
    // more than this.
    stop_wall_scrape();
    if (speed != 0) {
        // Stored before the event, which compares its slot with this one to record the wall's
        // volume and pan.
        wall_slot_ = free_slot();
        on_scrape_event(wall_slot_, simulation::ContactKind::scrape_start, x, y, z, speed, listener, random);
    }
}

bool ScrapeAudio::pair_scraping(std::uint32_t a, std::uint32_t b) const
{
    return pairs_.at(pair_index(a, b)) != no_slot;
}

void ScrapeAudio::end_pair(std::uint32_t a, std::uint32_t b)
{
    // Only the table entries are cleared; a voice still playing in the slot is not stopped here.
    pairs_.at(pair_index(a, b)) = no_slot;
    pairs_.at(pair_index(b, a)) = no_slot;
}

bool ScrapeAudio::slot_playing(int slot) const
{
    return slot >= 0 && slots_.at(static_cast<std::size_t>(slot)).playing(service_);
}

int ScrapeAudio::free_slot() const
{
    for (int slot = 0; slot < static_cast<int>(slots_.size()); ++slot) {
        // Free means that no voice of the slot is playing, even if a pair still names it.
        if (!slot_playing(slot)) {
            return slot;
        }
    }
    return -1;
}

void ScrapeAudio::stop_wall_scrape()
{
    // slot_playing() is false for -1, so the unchecked index below is reached only with a valid
    // slot.
    if (slot_playing(wall_slot_)) {
        service_.stop_voice(slots_[static_cast<std::size_t>(wall_slot_)].id);
    }
    wall_slot_ = -1;
    wall_volume_ = 0;
    wall_pan_ = 64;
}

} // namespace varn::audio
