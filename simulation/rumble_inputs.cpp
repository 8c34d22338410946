/*
 * Gathers one body's state into the inputs for rumble, copying fields straight across except for
 * the impacts, which are reduced to a single strongest value.
 */
#include "simulation/rumble_inputs.hpp"

#include <algorithm>

namespace varn::simulation {

RumbleInputs rumble_inputs(BodyState const& body) noexcept
{
    RumbleInputs in;
    in.motion_boundary = body.motion_boundary;
    in.speed = body.speed;
    in.speed_integer = body.speed_integer;
    in.wheel_speed_scale = body.wheel_speed_scale;
    in.wheel_surface = body.wheel_surface;
    in.wheel_contact = body.wheel_contact;
    in.rumble = body.rumble;
    for (ImpactRecord const& record : body.impact_records) {
        if (record.owner != 0) {
            // Records with owner 0 are skipped however strong: owned 5 and unowned 9 give 5, from
            // a lower starting value.
            in.owned_impact = std::max(in.owned_impact, record.intensity);
        }
    }
    in.prop_feedback = body.prop_feedback;
    in.scrape_speed = body.contact_outputs.scrape_speed;
    in.feedback_kind = body.feedback_kind;
    in.feedback_value = body.feedback_value;
    return in;
}

} // namespace varn::simulation
