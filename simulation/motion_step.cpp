/*
 * Routes a car's step to the full or distant routine, and its completion to the one matching the
 * body mode. All of them work on the same Impl, where the driver flags record which paths ran.
 */
#include "simulation/body_step.hpp"
#include "simulation/distant_step.hpp"
#include "simulation/ground_contact.hpp"
#include "simulation/motion.hpp"
#include "simulation/motion_impl.hpp"
#include "simulation/rollover_righting.hpp"

namespace varn::simulation {

bool Motion::apply_player_righting(bool allowed) noexcept
{
    Impl& m = *impl_;
    m.driver.righting_allowed = allowed;
    RightingState& r = m.body.righting;
    // Taken before the righting call, which is handed the same state, so the copy shows the
    // counters as they stood beforehand.
    m.driver.rollover_copy = r.rollover[0] != 0 || r.rollover[1] != 0 || r.rollover[2] != 0;
    m.driver.righting_ran = true;
    // The result is inverted: true means apply_righting returned false.
    return !apply_righting(r, allowed, m.body.pose, m.body.angular_velocity);
}

void Motion::step(DriverInput const& input, SourceStep const& step, bool defer_contacts)
{
    body_step(*impl_, step, defer_contacts, input);
}

void Motion::step_distant(SourceStep const& step, bool defer_placement)
{
    distant_step(*impl_, step, defer_placement);
}

void Motion::complete_step(BodyMode mode)
{
    Impl& m = *impl_;
    switch (mode) {
    case BodyMode::full:
        m.driver.full_contact_done = true;
        contact_step(m);
        break;
    case BodyMode::distant:
        m.driver.distant_done = true;
        place_distant_body(m);
        break;
    case BodyMode::rolled_over:
        settle_rolled_over_body(m);
        break;
    // Other modes leave the body and the driver flags untouched.
    default:
        break;
    }
}

} // namespace varn::simulation
