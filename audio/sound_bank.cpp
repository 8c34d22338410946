/*
 * Turns a key of car, weather and camera into the archive to open, the members to take from it and
 * the ids their samples load under. The key is checked before a bank is opened or a car's layer
 * looked up, which keeps the ten-entry car table in bounds.
 */
#include "audio/sound_bank.hpp"

#include "audio/service.hpp"
#include "data/asset_store.hpp"
#include "simulation/car_roster.hpp"

#include <stdexcept>

namespace varn::audio {

void validate_key(SoundBankKey const& key)
{
    if (!simulation::is_car(key.car) || key.weather < 1 || key.weather > 5 || !is_named_view(key.camera)) {
        throw std::runtime_error("Engine requires original car0..9, resolved weather and camera0..5");
    }
}

void validate_camera(RaceCameraView camera)
{
    validate_key(SoundBankKey{0, 2, camera});
}

char const* sound_bank_path(std::uint32_t weather) noexcept
{
    return weather == 3 || weather == 5 ? "data/soundwet.bfp" : "data/sounddry.bfp";
}

BfpArchive open_sound_bank(AssetStore const& store, SoundBankKey const& key)
{
    validate_key(key);
    return store.archive(sound_bank_path(key.weather));
}

std::uint32_t decode_bank_member(Service& service, BfpArchive const& bank, std::uint32_t member,
                                 std::uint32_t base)
{
    return service.load_encoded_sample(member + base, bank.member(member).bytes());
}

std::array<std::uint32_t, 3> engine_layer_members(SoundBankKey const& key)
{
    validate_key(key);
    static constexpr std::array<std::uint32_t, 10> car_member{5, 6, 10, 11, 4, 7, 8, 9, 4, 4};
    // A chase view moves all three members up by 12: car 2 gives 1, 2, 10 elsewhere and 13, 14, 22
    // there.
    std::uint32_t const b = is_chase_view(key.camera) ? 12 : 0;
    return {b + 1, b + 2, b + car_member[key.car]};
}

} // namespace varn::audio
