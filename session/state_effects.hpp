#pragma once

// Internal to the scene session: the trackside and car effects, the skid marks and the weather,
// with the images they are drawn from.

#include "scene/effects/contact_sparks.hpp"
#include "scene/effects/cyclic_random_tables.hpp"
#include "scene/effects/engine_effects.hpp"
#include "scene/effects/fragments.hpp"
#include "scene/effects/skid_marks.hpp"
#include "scene/effects/surface_effects.hpp"
#include "scene/effects/weather.hpp"
#include "track/horizon.hpp"
#include "track/prop_resources.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace varn {

struct SessionEffects {
    std::optional<scene::FlagAnimation> flags;
    std::optional<scene::Horizon> horizon;
    scene::CyclicRandomTables random_tables;
    std::optional<scene::Fragments> fragments;
    std::optional<scene::ContactSparks> sparks;
    std::optional<scene::SurfaceImages> surface_images;
    std::optional<scene::SurfaceEffects> surface_effects;
    std::optional<scene::EngineImages> engine_images;
    std::optional<scene::EngineEffects> engine_effects;
    // Each actor's engine effects are seen by a player's view (all until the scene first looks).
    std::array<std::uint8_t, 16> engine_effect_flags = [] {
        std::array<std::uint8_t, 16> flags{};
        flags.fill(1);
        return flags;
    }();
    std::uint64_t ground_scrapes = 0;
    std::optional<scene::WeatherImages> weather_images;
    std::optional<scene::Weather> weather;
    std::optional<scene::SkidMarks> skid_marks;

    // Nothing the race left on the track remains, and every actor's engine effects show again.
    void clear()
    {
        fragments->clear();
        sparks->clear();
        surface_effects->reset();
        skid_marks->reset();
        engine_effects->clear();
        ground_scrapes = 0;
        engine_effect_flags.fill(1);
    }
};

} // namespace varn
