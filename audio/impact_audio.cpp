/*
 * Turns car and prop contacts into one-shot sounds. An event goes through a single-listener or a
 * split-screen wrapper into choose_impact_sound, which picks sample, volume and pan without
 * touching the service; ImpactAudio::play then starts the voice and notes its serial. Those
 * serials let stop end just the voices that still hold a start made here. Events are ignored until
 * enable is called, and again after stop.
 */
#include "audio/impact_audio.hpp"

#include "audio/owned_voice.hpp"
#include "audio/service.hpp"

#include <algorithm>
#include <stdexcept>
#include <tuple>

namespace varn::audio {
namespace {

constexpr ImpactSound silent{};

// Gain classes of a view, in the order of a gain triple.
constexpr std::size_t exterior_class = 0;
constexpr std::size_t camera2_class = 1;
constexpr std::size_t close_class = 2;

std::uint32_t random_value(SourceRandom* random)
{
    if (random == nullptr) {
        throw std::runtime_error("Source contact variation requires the shared original random stream");
    }
    return random->next();
}

// Picks the bank member for a contact; `s` is the strength after the scaling in
// choose_impact_sound. Only corner, end and landing contacts draw from the random stream, one
// value each, so the others work with a null `random`.
std::uint32_t impact_member(simulation::ContactKind kind, std::int64_t s, SourceRandom* random)
{
    using enum simulation::ContactKind;
    switch (kind) {
    case impact:
        // Weaker impacts spread over members 33..36: s = 3932 gives 33 + 0, and s = 26213 gives 33
        // + 3.
        if (s <= 26213) {
            return static_cast<std::uint32_t>(33 + ((10 * s) >> 16));
        }
        // Stronger impacts spread over 25..30: s = 26214 gives 25 + 0, and the largest scaled
        // strength, 58982, gives 25 + 5.
        return static_cast<std::uint32_t>(std::min<std::int64_t>(30, 25 + ((2 * (5 * s - 131070)) >> 16)));
    case side_part_hit:
        return 46;
    case corner_part_hit:
        return 31 + (random_value(random) & 1u);
    case end_part_hit:
        return 37 + (random_value(random) & 1u);
    case landing:
        return 51 + random_value(random) % 5;
    case cone_struck:
        return 45;
    case exhaust_bang:
        return 64;
    case sign_broken:
        return 66;
    default: // the posts
        return 65;
    }
}

} // namespace

std::pair<std::uint32_t, std::uint32_t> impact_camera_gains(RaceCameraView camera)
{
    validate_camera(camera);
    return ListeningValues<std::pair<std::uint32_t, std::uint32_t>>{
        .follow = {0xA666, 0x7333}, .distant = {0x9999, 0x6666}, .close = {0x10000, 0}}
        .of(camera);
}

ImpactBank ImpactBank::load(Service& service, AssetStore const& store, SoundBankKey const& key)
{
    BfpArchive const archive = open_sound_bank(store, key);
    ImpactBank bank;
    // Samples keep the order of impact_members, because choose_impact_sound finds a member's
    // position there and uses it as the index here.
    for (std::size_t i = 0; i < impact_members.size(); ++i) {
        decode_bank_member(service, archive, impact_members[i], impact_sample_base);
        bank.samples[i] = impact_members[i] + impact_sample_base;
    }
    std::tie(bank.own_gain, bank.other_gain) = impact_camera_gains(key.camera);
    return bank;
}

ImpactSound choose_impact_sound(ImpactEvent const& event, std::span<ListenerView const> views,
                                std::array<std::uint32_t, 24> const& samples,
                                std::array<std::int32_t, 6> const& gains, SourceRandom* random)
{
    using simulation::ContactKind;
    if ((!is_collision(event.kind) && !is_prop_contact(event.kind)) || event.strength > 0x10000) {
        throw std::runtime_error(
            "Impact audio requires an original collision/prop event and source-bounded strength");
    }
    std::int64_t s = event.strength;
    if (event.kind == ContactKind::impact) {
        // Scales impacts by about 0.9, so full strength 65536 becomes 58982.
        s = (s * 58982) >> 16;
    }
    // Contacts below about 0.06 are dropped before the views are checked or a random value is
    // drawn. Because of the scaling above, an impact needs a raw strength of 4369 to pass, other
    // kinds 3932.
    if (s <= 3931) {
        return silent;
    }
    // The factor 16 makes impacts and exhaust bangs carry further, as the view volume is capped at
    // 100. An exhaust bang of strength 8192 at spatial volume 50 reaches 100 instead of 6.
    std::int64_t const c =
        event.kind == ContactKind::impact || event.kind == ContactKind::exhaust_bang ? s * 16 : s;
    if (views.empty() || views.size() > 4) {
        throw std::runtime_error("Source contact spatial query requires one to four active listeners");
    }
    // The class of the last view decides the gain; the loudest view the pan.
    std::size_t gain_class = camera2_class;
    std::int64_t best = 0;
    std::uint32_t pan = 64;
    bool heard = false;
    for (ListenerView const& view : views) {
        // a forced view is heard as a distant one; a view no name holds keeps the class before it
        if (view.forced_view || is_named_view(view.camera)) {
            ListeningClass const listening =
                view.forced_view ? ListeningClass::distant : listening_class(view.camera);
            // The result is a position in the gain triple, whatever the constant is called: close
            // views read entry 0, follow views entry 1, distant views entry 2. With the fixed
            // split-screen gains an own car thus gets 0x10000, 0xA666 or 0x9999, the same values
            // as in impact_camera_gains.
            gain_class = ListeningValues<std::size_t>{.follow = camera2_class,
                                                      .distant = close_class,
                                                      .close = exterior_class}
                             .of(listening);
        }
        SpatialSound const sp = spatialize(event.x, event.y, event.z, view.listener);
        std::int64_t const v = sp.audible ? std::clamp<std::int64_t>((c * sp.volume) >> 32, 0, 100) : 0;
        // On equal volumes the later view supplies the pan. A view at volume 0 passes this test
        // only while nothing louder was found, so it cannot clear `heard` again.
        if (v >= best) {
            best = v;
            pan = sp.pan;
            heard = v != 0;
        }
    }
    if (!heard) {
        return silent;
    }
    // Drawn before the gain is tested: a heard contact advances the shared stream even if its gain
    // is 0, as for another car in a close view. Moving this below the test would shift later
    // random values.
    std::uint32_t const member = impact_member(event.kind, s, random);
    std::int64_t const gain = gains[(event.own_car ? 0 : 3) + gain_class];
    if (gain == 0) {
        return silent;
    }
    // The fraction is dropped: best 100 with gain 0xA666 gives 64, with 0x7333 it gives 44.
    std::int64_t const volume = ((best << 16) * gain) >> 32;
    if (volume <= 0) {
        return silent;
    }
    auto const index = static_cast<std::size_t>(
        std::find(impact_members.begin(), impact_members.end(), member) - impact_members.begin());
    return ImpactSound{samples.at(index), static_cast<std::uint32_t>(std::min<std::int64_t>(volume, 127)),
                       pan};
}

ImpactSound impact_sound_for_listener(ImpactEvent const& event, Listener const& listener,
                                      ImpactBank const& bank, SourceRandom* random)
{
    ListenerView const view{listener, RaceCameraView::follow, false};
    auto const own = static_cast<std::int32_t>(bank.own_gain);
    auto const other = static_cast<std::int32_t>(bank.other_gain);
    // Each triple repeats one gain, so the class chosen for the view has no effect and the bank's
    // camera gains decide.
    return choose_impact_sound(event, std::span{&view, 1}, bank.samples, {own, own, own, other, other, other},
                               random);
}

ImpactSound impact_sound_for_views(ImpactEvent const& event, std::span<ListenerView const> views,
                                   std::array<std::uint32_t, 24> const& samples, SourceRandom* random)
{
    return choose_impact_sound(event, views, samples, {0x10000, 0xA666, 0x9999, 0, 0x7333, 0x6666}, random);
}

ImpactAudio::ImpactAudio(Service& service, ImpactBank const& bank) : service_{service}, bank_{bank}
{
    // 0x10000 is 1.0 in 16.16, so a gain can lower the view volume but not raise it.
    if (bank_.own_gain > 0x10000 || bank_.other_gain > 0x10000) {
        throw std::runtime_error("Invalid original impact camera gain");
    }
}

ImpactAudio::ImpactAudio(Service& service, AssetStore const& store, SoundBankKey const& key)
    : ImpactAudio(service, ImpactBank::load(service, store, key))
{
}

// Calls into the service, which must therefore outlive this object.
ImpactAudio::~ImpactAudio()
{
    try {
        stop();
    } catch (...) {
        // A destructor cannot report; the voices are the service's to reclaim.
    }
}

// Affects on_impact alone; on_contact uses fixed gains per view. The decoded samples stay as they
// are.
void ImpactAudio::set_camera(RaceCameraView camera)
{
    std::tie(bank_.own_gain, bank_.other_gain) = impact_camera_gains(camera);
}

void ImpactAudio::on_impact(ImpactEvent const& event, Listener const& listener, SourceRandom* random)
{
    if (enabled_) {
        play(impact_sound_for_listener(event, listener, bank_, random));
    }
}

void ImpactAudio::on_contact(ImpactEvent const& event, std::span<ListenerView const> views,
                             SourceRandom* random)
{
    if (enabled_) {
        play(impact_sound_for_views(event, views, bank_.samples, random));
    }
}

// Does not look at enabled_; on_impact and on_contact do that before calling. A silent sound or a
// full pool leaves the counter and the last-played values unchanged.
void ImpactAudio::play(ImpactSound const& sound)
{
    if (sound.volume == 0) {
        return;
    }
    VoiceId const voice = service_.start_original_sample(sound.sample, 1, sound.volume, sound.pan);
    if (voice == 0) {
        return;
    }
    // Voice ids start at 1, so id 1 uses slot 0. A later start on the same voice replaces the
    // serial, and the older sound is no longer tracked.
    serials_.at(voice - 1) = service_.voice_serial(voice);
    ++plays_;
    last_sample_ = sound.sample;
    last_volume_ = sound.volume;
    last_pan_ = sound.pan;
}

void ImpactAudio::stop()
{
    for (std::size_t i = 0; i < serials_.size(); ++i) {
        if (serials_[i] != 0) {
            OwnedVoice{static_cast<VoiceId>(i + 1), serials_[i]}.stop(service_);
        }
        serials_[i] = 0;
    }
    enabled_ = false;
}

} // namespace varn::audio
