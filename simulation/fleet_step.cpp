/*
 * Steps a fleet's bodies, gathers the effects of their contacts and passes prop responses back to
 * them. Lists are indexed by actor, with room for 16. Body and car contacts append to the same
 * fragment and spark lists, so the order of calls decides which requests come first. The mode
 * selection works on entries copied from the bodies, and the step then follows the modes it is
 * handed.
 */
#include "simulation/fleet_step.hpp"

#include "simulation/prop_contacts.hpp"

namespace varn::simulation {

BodySelectionEntry body_selection_entry(Motion const& body, BodyMode mode, std::uint8_t human_driven,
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
    // The strength is signed, so testing it above zero also keeps a negative value from becoming a
    // huge unsigned one.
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
                           std::array<BodyMode, 16>& modes, std::vector<scene::CarImpact>& fragments,
                           std::vector<scene::SparkSource>& sparks)
{
    // Appended whole: the limit of ten applies to the bodies' own requests, not here.
    fragments.insert(fragments.end(), outputs.fragments.begin(), outputs.fragments.end());
    sparks.insert(sparks.end(), outputs.sparks.begin(), outputs.sparks.end());
    for (CarContactImpact const& impact : impacts) {
        for (std::int32_t const actor : {impact.actor_a, impact.actor_b}) {
            BodyMode& mode = modes[static_cast<std::size_t>(actor)];
            // An actor in several impacts changes once, since rolled_over no longer matches.
            if (mode == BodyMode::rolled_left) {
                mode = BodyMode::rolled_over;
            }
        }
    }
}

void step_fleet_bodies(std::span<Motion* const> bodies, std::span<BodyMode const> modes,
                       FleetBodySteps const& steps, SourceStep const& source,
                       std::vector<std::uint32_t>& stepped)
{
    std::array<std::uint32_t, 16> full{};
    std::size_t full_count = 0;
    for (std::uint32_t i = 0; i < bodies.size(); ++i) {
        Motion& body = *bodies[i];
        if (steps.prepare) {
            // Runs for every mode reached, including those that take no step below.
            steps.prepare(i, body);
        }
        if (modes[i] == BodyMode::distant) {
            body.step_distant(source, true);
            stepped.push_back(i);
        } else if (modes[i] == BodyMode::full) {
            // Unlike prepare, player_righting is called without a test for empty, so it must be
            // set whenever a body is full.
            if (!body.apply_player_righting(steps.player_righting(i))) {
                // Actors after this one are neither prepared nor stepped, distant ones included;
                // distant bodies before it keep their step.
                return; // a car was set back on its wheels: no full step this time
            }
            full[full_count++] = i;
        }
    }
    // With actors 0 and 2 full and 1 distant, `stepped` receives 1, 2, 0.
    for (std::size_t k = full_count; k-- > 0;) {
        std::uint32_t const i = full[k];
        bodies[i]->step(i == steps.own_actor ? steps.own_input : DriverInput{}, source, true);
        stepped.push_back(i);
    }
}

void contact_fleet_props(PropContacts& props, std::span<Motion* const> bodies,
                         std::span<std::uint32_t const> cars, std::uint32_t own_actor)
{
    std::array<PropContactBody, 16> prop_bodies{};
    for (std::uint32_t i = 0; i < bodies.size(); ++i) {
        BodyState const& b = bodies[i]->body();
        // The slot is the actor number, which lets responses[i] go back to bodies[i].
        prop_bodies[i] = {b.pose, b.velocity, cars[i], static_cast<std::uint8_t>(i == own_actor ? 1 : 0)};
    }
    std::vector<PropContactResponse> const responses =
        props.contact_bodies(prop_bodies.data(), bodies.size());
    for (std::uint32_t i = 0; i < bodies.size() && i < responses.size(); ++i) {
        bodies[i]->add_prop_contact_response(responses[i]);
    }
}

} // namespace varn::simulation
