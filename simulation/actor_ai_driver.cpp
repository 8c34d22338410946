/*
 * Builds the computer driver for one grid position by joining that actor's own row with the values
 * the whole race shares, and returns it standing at the route start.
 */
#include "simulation/actor_ai_driver.hpp"

#include <stdexcept>

namespace varn::simulation {

AiDriver make_actor_ai_driver(std::span<std::uint8_t const> points, QualifyingSetup const& setup,
                              std::uint32_t actor, SourceRandom& random, bool difficulty_tuning)
{
    // The actor indexes setup.drivers below, so it is checked first.
    if (actor > 15) {
        throw std::out_of_range("Race actor exceeds the sixteen grid positions");
    }
    AiDriverData data;
    data.row = setup.drivers[actor].record;
    data.variations = setup.distributions;
    data.reference_speed_factor = static_cast<std::int32_t>(setup.ai_weather_value);
    data.tire_value = static_cast<std::int32_t>(setup.ai_tuning_value);
    AiDriver driver(points, data, &random, difficulty_tuning);
    driver.reset_to_route_start();
    return driver;
}

} // namespace varn::simulation
