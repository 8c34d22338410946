#include "simulation/fleet_step.hpp"

namespace varn::simulation {

BodySelectionEntry body_selection_entry(Motion const& body, std::uint8_t mode, std::uint8_t human_driven,
                                        std::int32_t player, std::uint32_t ahead, std::uint32_t behind,
                                        std::int32_t gap) noexcept
{
    BodySelectionEntry e;
    e.mode = mode;
    e.righting = body.body().righting;
    e.human_driven = human_driven;
    e.player = player;
    e.supports = body.body().contacts;
    e.tire_offset = body.controls().tire_offset[0];
    e.uprightness = body.upright();
    e.ahead = ahead;
    e.behind = behind;
    e.gap = gap;
    return e;
}

void queue_body_contact_effects(StepContactOutputs const& contact, std::uint8_t palette,
                                std::vector<scene::CarImpact>& fragments,
                                std::vector<scene::SparkSource>& sparks)
{
    if (contact.impact_strength > 0 && fragments.size() < 10) {
        fragments.push_back({contact.contact_point,
                             {},
                             static_cast<std::uint32_t>(contact.impact_strength),
                             palette,
                             palette});
    }
    if (contact.scrape_intensity > 0 && sparks.size() < 10) {
        sparks.push_back({contact.contact_point, contact.scrape_direction, contact.scrape_velocity,
                          static_cast<std::uint32_t>(contact.scrape_intensity), 0});
    }
}

void take_car_contact_pass(CarContactOutputs const& outputs, std::span<CarContactImpact const> impacts,
                           std::array<std::uint8_t, 16>& modes, std::vector<scene::CarImpact>& fragments,
                           std::vector<scene::SparkSource>& sparks)
{
    fragments.insert(fragments.end(), outputs.fragments.begin(), outputs.fragments.end());
    sparks.insert(sparks.end(), outputs.sparks.begin(), outputs.sparks.end());
    for (CarContactImpact const& impact : impacts) {
        for (std::int32_t const actor : {impact.actor_a, impact.actor_b}) {
            std::uint8_t& mode = modes[static_cast<std::size_t>(actor)];
            if (mode == 2) {
                mode = 3;
            }
        }
    }
}

} // namespace varn::simulation
