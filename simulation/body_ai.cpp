/*
 * Joins a body to its optional computer driver: installing it, passing control between player and
 * driver, and feeding it pose, speed and flags. An installed driver does not yet drive; the body's
 * ai_controlled flag must be set too. In a prepared step the reverse pass comes first, then
 * control preparation, and the body step then takes the stored output once. Route and traffic
 * observation need only an installed driver, so they also run while the player drives.
 */
#include "simulation/body_ai.hpp"

#include "simulation/body_step.hpp"
#include "simulation/motion_impl.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace varn::simulation {
namespace {

// Both conditions count: a driver may be installed but idle while the player drives, and the flag
// alone gives no driver to call.
bool drives(Motion::Impl const& m) noexcept
{
    return m.ai.has_value() && m.driver.ai_controlled;
}

// Returns the first non-zero flag, or 0 if none is set: flags 0, 2, 1 give 2.
std::uint8_t first_rollover_flag(RightingState const& righting) noexcept
{
    for (std::uint8_t flag : righting.rollover) {
        if (flag != 0) {
            return flag;
        }
    }
    return 0;
}

// Both callers derive `stopped` from rollover state, not from speed; `stuck` reflects the barrier
// contacts of the last step.
AiBodyFlags body_flags(Motion::Impl const& m, bool stopped) noexcept
{
    AiBodyFlags flags;
    flags.stopped = stopped ? 1 : 0;
    flags.righting_allowed = m.driver.righting_allowed ? 1 : 0;
    flags.stuck = m.driver.last_step_barrier_contacts ? 1 : 0;
    return flags;
}

// The output the driver starts from: the controls' four slots and no forced gear.
void hand_physical_gear(Motion::Impl& m)
{
    CarControls const& c = m.controls;
    AiControlOutput last;
    last.left = c.left_input;
    last.right = c.right_input;
    last.throttle = c.throttle_input;
    last.brake = c.brake_input;
    last.forced_gear = -1;
    m.ai->set_physical_gear(static_cast<std::uint8_t>(c.gear), c.reverse_pedal, last);
}

} // namespace

AiControlOutput take_ai_output(Motion::Impl& m)
{
    // Clearing the flag makes the stored output good for one step and lets prepare_ai_controls run
    // again. Without a stored output, the rollover state comes from the driver's copy instead of
    // the righting flags.
    if (m.driver.controls_prepared) {
        m.driver.controls_prepared = false;
        return m.driver.prepared;
    }
    AiDriver& ai = *m.ai;
    ai.set_body_flags(body_flags(m, m.driver.rollover_copy));
    hand_physical_gear(m);
    return ai.prepare_controls(m.body.pose, speed_times_100(m.body), true);
}

// Applies to an installed driver even while the player has control.
void ai_after_step(Motion::Impl& m) noexcept
{
    if (m.ai) {
        m.ai->clear_steering_at_rest(m.body.speed, true);
    }
}

void Motion::install_ai_driver(AiDriver&& driver)
{
    Impl& m = *impl_;
    if (drives(m)) {
        throw std::runtime_error("Cannot replace an active AI driver");
    }
    // Weather 3 and above counts as wet, 2 and below as dry.
    bool const wet = m.weather > 2;
    driver.set_wet(wet);
    driver.install_flags(0, m.rolling_start != 0, wet);
    // An idle driver may be replaced. This ends the old one, so pointers obtained from ai_driver()
    // before the call are no longer valid.
    m.ai.reset();
    m.ai.emplace(std::move(driver));
}

void Motion::hand_over_to_ai(std::uint8_t coast)
{
    Impl& m = *impl_;
    if (!m.ai) {
        throw std::runtime_error("AI handoff requires source route and AIBIN configuration");
    }
    // The controls' checks come first, so that a refused hand-over changes nothing.
    CarControls controls = m.controls;
    controls.hand_over_to_ai(m.ai->tire_value());
    AiGearState state = m.ai->gear_state();
    // The lights are read before ownership changes, so the driver starts with the state shown
    // until now.
    state.brake_light = brake_lights() ? 1 : 0;
    m.ai->set_gear_state(state);
    // This needs the gear from before the hand-over, so it must run before the changed copy is
    // stored in the next line.
    m.ai->note_handover_gear(static_cast<std::uint8_t>(m.controls.gear), coast != 0);
    m.controls = controls;
    m.driver.ai_controlled = true;
}

void Motion::return_to_player()
{
    Impl& m = *impl_;
    bool const lights = brake_lights();
    m.controls.return_to_player();
    // The controls decide whether the return takes effect. If human_driven is still 0 after the
    // call, the driver keeps control and the stored brake lights stay untouched.
    if (m.controls.handoff.human_driven != 0) {
        m.driver.ai_controlled = false;
        m.brake_lights = lights;
    }
}

void Motion::return_to_player_centred()
{
    Impl& m = *impl_;
    bool const lights = brake_lights();
    m.controls.return_to_player_centered();
    if (m.controls.handoff.human_driven != 0) {
        m.driver.ai_controlled = false;
        m.brake_lights = lights;
    }
}

bool Motion::ai_controlled() const noexcept
{
    return impl_->driver.ai_controlled;
}

bool Motion::ai_headlights() const noexcept
{
    return drives(*impl_) && impl_->ai->wet();
}

TrafficMode Motion::ai_traffic_mode() const noexcept
{
    return impl_->ai ? impl_->ai->traffic_mode() : TrafficMode::route;
}

// Null without a driver; otherwise it points into the body's own storage and lasts until the
// driver is replaced.
AiDriver const* Motion::ai_driver() const noexcept
{
    return impl_->ai ? &*impl_->ai : nullptr;
}

void Motion::release_ai_start()
{
    Impl& m = *impl_;
    if (!m.ai) {
        throw std::runtime_error("AI start release requires a prepared driver");
    }
    m.controls.held = 0;
    m.ai->release_start();
}

void Motion::set_ai_release_counter(std::uint32_t steps)
{
    if (impl_->ai) {
        // The limit is applied while the value is unsigned, so a huge count such as 4000000000
        // becomes 361 and cannot turn negative in the cast.
        impl_->ai->set_release_counter(static_cast<std::int32_t>(std::min<std::uint32_t>(steps, 361)));
    }
}

void Motion::set_ai_start_hold(std::uint8_t held, std::uint8_t second) noexcept
{
    if (impl_->ai) {
        impl_->ai->set_start_hold(held != 0, second != 0);
    }
}

// Kept on the body, not in the driver, so a car without a driver can still report it in its route
// observation.
void Motion::set_next_point(std::int32_t point) noexcept
{
    impl_->driver.next_route_point = point;
}

std::int32_t Motion::next_point() const noexcept
{
    return impl_->driver.next_route_point;
}

void Motion::set_pit_guidance(std::optional<Q16Vector> point)
{
    if (!impl_->ai) {
        throw std::runtime_error("Pit guidance requires source route and AIBIN configuration");
    }
    impl_->ai->set_pit_guidance(point);
}

// When off, run_barrier_stage returns at once and leaves the last contact outputs and count as
// they were.
void Motion::set_barrier_contacts(bool on) noexcept
{
    impl_->barrier_contacts_enabled = on;
}

void Motion::mark_rival(std::uint8_t distant)
{
    Impl& m = *impl_;
    if (!m.ai) {
        throw std::runtime_error("Rival body requires prepared AI");
    }
    // From here on body_flags reports righting as not allowed for this body.
    m.driver.righting_allowed = false;
    m.ai->set_rival_flags(true, distant != 0);
}

void Motion::observe_route()
{
    Impl& m = *impl_;
    if (!m.ai) {
        return;
    }
    m.ai->observe_route(m.body.pose, speed_times_100(m.body), m.driver.next_route_point);
    // Set only once a driver has observed; without one the method returns earlier and the flag
    // stays as it was.
    m.driver.route_observed = true;
}

void Motion::observe_rival_route()
{
    if (!drives(*impl_)) {
        throw std::runtime_error("Rival route observation requires AI ownership");
    }
    observe_route();
}

void Motion::ai_reverse_pass()
{
    Impl& m = *impl_;
    if (!drives(m)) {
        return;
    }
    // The driver must know the current gear and pedals before its reverse pass.
    hand_physical_gear(m);
    m.ai->reverse_pass(speed_times_100(m.body), m.driver.last_step_barrier_contacts);
    m.driver.reverse_pass_done = true;
}

void Motion::prepare_ai_controls()
{
    Impl& m = *impl_;
    if (!drives(m)) {
        return;
    }
    // A second preparation is refused until take_ai_output has collected the first, so no output
    // is silently overwritten.
    if (m.driver.controls_prepared) {
        throw std::runtime_error("AI controls were already prepared for this body step");
    }
    if (!m.driver.reverse_pass_done) {
        throw std::runtime_error("AI reverse pass must precede descending control preparation");
    }
    m.ai->set_body_flags(body_flags(m, first_rollover_flag(m.body.righting) != 0));
    m.driver.prepared = m.ai->prepare_controls(m.body.pose, speed_times_100(m.body), false);
    // Set last, so if the preparation throws, no stale output is marked as ready.
    m.driver.controls_prepared = true;
}

void Motion::update_ai_traffic(RouteObservation const& own, std::span<RouteObservation const> all,
                               std::int32_t lap_length)
{
    Impl& m = *impl_;
    if (m.ai) {
        m.ai->traffic_step(m.body.pose, speed_times_100(m.body), own, all, lap_length);
    }
}

void Motion::check_ai_car_ahead(RouteObservation const& own, std::span<RouteObservation const> all)
{
    Impl& m = *impl_;
    if (m.ai) {
        m.ai->check_car_ahead(speed_times_100(m.body), own, all);
    }
}

RouteObservation Motion::route_observation() const noexcept
{
    Impl const& m = *impl_;
    RouteObservation o;
    if (m.ai) {
        o = m.ai->fill_route_observation(m.body.pose, speed_times_100(m.body), m.driver.next_route_point);
    } else {
        o.pose = m.body.pose;
        o.speed100 = speed_times_100(m.body);
        o.next_point = m.driver.next_route_point;
    }
    // Overrides whatever the driver filled in: ownership decides, so a player's car with an idle
    // driver reports 1.
    o.human_driven = m.driver.ai_controlled ? 0 : 1;
    return o;
}

} // namespace varn::simulation
