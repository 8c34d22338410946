/*
 * Builds two inputs that effect tests share: random tables filled from a given seed, so that runs
 * repeat, and track content with just its track and weather set.
 */
#pragma once

#include "scene/effects/cyclic_random_tables.hpp"
#include "track/track_scene_content.hpp"

#include <cstdint>

namespace varn::test {

inline scene::CyclicRandomTables seeded_tables(std::uint32_t seed)
{
    SourceRandom random{seed};
    return scene::CyclicRandomTables(random);
}

inline scene::TrackSceneContent content_for(std::uint32_t weather, std::uint32_t track = 0)
{
    scene::TrackSceneContent content;
    content.selection.track = track;
    content.selection.resolved_weather = weather;
    return content;
}

} // namespace varn::test
