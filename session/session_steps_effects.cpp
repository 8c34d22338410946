// The car and trackside effects of one step: cockpit shift, prop sounds and struck signs, flags,
// surface effects, fragments, sparks, ground scrapes, wind, horizon, detached parts, engine effects,
// the scene observation, skid marks and weather.
#include "scene/effects/contact_sparks.hpp"
#include "session/scene_session_actors.hpp"
#include "session/scene_session_state.hpp"
#include "session/session_steps.hpp"
#include "session/split_screen_player.hpp"

#include <algorithm>
#include <utility>

namespace varn {
namespace {

// Works through the effect stages one call at a time, with work_ carrying data from stage to
// stage. The car inputs are built once and then read by the surface, skid mark and engine stages,
// so they must exist before those run. Contact and scrape requests gather in two bounded queues,
// which the fragment and spark stages hand on to the effects. Prop sounds and the thunder request
// stay in work_ for the sound stages in session_steps_finish.cpp.
constexpr std::size_t queue_capacity = scene::scrape_queue_capacity;

// Weather values 1 and 2 count as dry. With any other value the sparks stage spawns nothing,
// although the spark queue is still filled.
bool dry(SessionTrack const& track) noexcept
{
    std::uint32_t const weather = track.content.selection.resolved_weather;
    return weather == 1 || weather == 2;
}

// A local player's car throws fragments of its own car's palette.
std::uint8_t fragment_palette(std::uint32_t car) noexcept
{
    // The cast keeps the low eight bits, so car numbers below 256 map to themselves, while 256
    // would come out as 0.
    return static_cast<std::uint8_t>(car);
}

} // namespace

void SessionSteps::effect_stage(StepStage stage, StepFrame& frame)
{
    (void)frame;
    switch (stage) {
    case StepStage::cockpit_shift:
        cockpit_shift();
        break;
    case StepStage::prop_sounds:
        prop_sounds();
        break;
    case StepStage::flags:
        s_.effects.flags->step();
        break;
    case StepStage::car_effect_inputs:
        car_effect_inputs();
        break;
    case StepStage::effect_steps:
        // Effects already alive are moved on here, apart from the stages that add new ones. The
        // surface effects read work_.cars, so car_effect_inputs() must have run first.
        s_.effects.engine_effects->tick();
        s_.effects.surface_effects->step(work_.cars.data(), work_.cars.size());
        s_.effects.fragments->step();
        s_.effects.sparks->step();
        if (s_.effects.weather) {
            // The request is kept for the thunder stage, which checks its due flag.
            work_.thunder = s_.effects.weather->step_wind();
        }
        // The second player's weather has its own wind to step, but the request it returns is
        // dropped, so thunder comes from the first weather alone and cannot sound twice in a step.
        if (s_.cars.second_player && s_.cars.second_player->weather) {
            s_.cars.second_player->weather->step_wind();
        }
        break;
    case StepStage::surface_emission:
        // Player one's body decides for the whole list: once it has left the surface, no car
        // emits, while the step() call above goes on for what was emitted before.
        if (!at_boundary(*s_.cars.body)) {
            s_.effects.surface_effects->emit(work_.cars.data(), work_.cars.size());
        }
        break;
    case StepStage::effect_queues:
        effect_queues();
        break;
    case StepStage::ground_scrapes:
        ground_scrapes();
        break;
    case StepStage::horizon:
        s_.effects.horizon->step();
        break;
    case StepStage::fragments:
        for (scene::CarImpact const& impact : work_.fragments) {
            s_.effects.fragments->add_impact(impact);
        }
        break;
    case StepStage::sparks:
        // The queue may hold both contact sparks and ground scrapes, so this one test covers both
        // kinds.
        if (dry(s_.track)) {
            for (scene::SparkSource const& request : work_.sparks) {
                s_.effects.sparks->spawn(request);
            }
        }
        break;
    case StepStage::detached_parts:
        s_.cars.damage->step_detached_parts();
        break;
    case StepStage::engine_effects:
        engine_effects();
        break;
    case StepStage::observe_scene:
        session_.observe_scene();
        break;
    case StepStage::skid_marks:
        for (std::size_t k = 0; k < work_.cars.size(); ++k) {
            // The gate is written just before the skid marks read it. Entry k of work_.cars
            // belongs to actor car_actors[k], so the gate must be asked for by actor, not by k.
            work_.cars[k].gate = session_.skid_mark_gate(work_.car_actors[k]) ? 1 : 0;
        }
        s_.effects.skid_marks->step(work_.cars.data(), work_.cars.size());
        break;
    case StepStage::weather:
        if (s_.effects.weather) {
            s_.effects.weather->step(scene::make_weather_camera(session_.player_view(0, 0).camera));
        }
        // The second weather follows the second player's own camera, so the two views do not share
        // one position.
        if (s_.cars.second_player && s_.cars.second_player->weather) {
            s_.cars.second_player->weather->step(
                scene::make_weather_camera(session_.second_player_view(0, 0).camera));
        }
        break;
    default:
        break;
    }
}

void SessionSteps::cockpit_shift()
{
    // The track scene can be null, so it is tested first. A shift then needs a committed gear
    // change and a car that is still on the surface.
    if (s_.views.track_scene && s_.cars.body->controls().gear_committed != 0 && !at_boundary(*s_.cars.body)) {
        s_.views.track_scene->start_cockpit_shift();
    }
}

void SessionSteps::prop_sounds()
{
    simulation::PropState const& props = s_.cars.props->state();
    // An unchanged count means the props did not update in this step. The events in their state
    // are then old ones, and reading them again would repeat their sounds.
    if (props.prop_updates == work_.prop_updates_before) {
        return;
    }
    std::vector<std::pair<std::uint32_t, audio::ImpactEvent>> sounds;
    // This is an upper bound, since a broken sign may give no sound.
    sounds.reserve(props.events.size() + props.sign_breaks.size());
    for (simulation::PropImpactEvent const& event : props.events) {
        audio::ImpactEvent sound;
        sound.x = event.x;
        sound.y = event.y;
        sound.z = event.z;
        sound.kind = event.kind;
        // A negative strength is raised to 0 before the cast, because -1 would otherwise become
        // 4294967295.
        sound.strength = static_cast<std::uint32_t>(std::max(event.strength, 0));
        sound.own_car = event.own_car != 0;
        sounds.emplace_back(event.sequence, sound);
    }
    for (simulation::SignBreakEvent const& sign : props.sign_breaks) {
        // The face axis is the first row of the sign's pose, its base the translation.
        Q16Vector const axis{sign.pose[0], sign.pose[1], sign.pose[2]};
        Q16Vector const base{sign.pose[12], sign.pose[13], sign.pose[14]};
        // An empty result means a sign without a sound, which adds no entry.
        if (std::optional<audio::ImpactEvent> const sound =
                s_.effects.fragments->break_sign(axis, base, {sign.vx, sign.vy, sign.vz})) {
            sounds.emplace_back(sign.sequence, *sound);
        }
    }
    // Merges the two lists by sequence number: prop events 3 and 7 with a sign break 5 give 3, 5,
    // 7. The sort is stable, so on equal numbers the prop event stays ahead of the sign.
    std::stable_sort(sounds.begin(), sounds.end(),
                     [](auto const& a, auto const& b) { return a.first < b.first; });
    for (auto const& entry : sounds) {
        work_.prop_sounds.push_back(entry.second);
    }
}

// Fills work_.cars and work_.car_actors side by side, so both must grow together. Absent actors
// are left out, so an index is not an actor number: with actors 0 to 2 and actor 1 absent,
// car_actors is 0, 2.
void SessionSteps::car_effect_inputs()
{
    std::uint32_t const count = session_.actor_count();
    bool const slotted = s_.cars.rivals || s_.linkup.fleet || s_.cars.second_player;
    for (std::uint32_t actor = 0; actor < count; ++actor) {
        if (actor_body_mode(s_.cars, s_.linkup, actor) == simulation::BodyMode::absent) {
            continue;
        }
        scene::CarEffectInput input = session_.actor_motion(actor).car_effect_input();
        // Slots follow the actor number as soon as there can be more than one car; a car driving
        // alone uses slot 0.
        input.car_slot = static_cast<std::uint8_t>(slotted ? actor : 0);
        work_.cars.push_back(input);
        work_.car_actors.push_back(actor);
    }
}

// Picks one source of requests: the rivals, else the Linkup fleet, else the local bodies. The
// fleets return early, so the bodies' own contact outputs are not read on top of the fleets'
// requests.
void SessionSteps::effect_queues()
{
    auto take = [](auto& queue, auto const& requests) {
        for (auto const& request : requests) {
            // Requests beyond the capacity are dropped, not exchanged for earlier ones. With ten
            // places and eight taken, four new requests lose their last two.
            if (queue.size() >= queue_capacity) {
                break;
            }
            queue.push_back(request);
        }
    };
    if (s_.cars.rivals) {
        take(work_.fragments, s_.cars.rivals->fragment_requests());
        take(work_.sparks, s_.cars.rivals->spark_requests());
        return;
    }
    if (s_.linkup.fleet) {
        take(work_.fragments, s_.linkup.fleet->fragment_requests());
        take(work_.sparks, s_.linkup.fleet->spark_requests());
        return;
    }
    // A race without a fleet: the split-screen contact pass's requests, then each body's own.
    if (s_.cars.second_player) {
        // The contact pass goes in first, then player one, then player two, so in a full queue the
        // later sources lose out.
        take(work_.fragments, s_.cars.car_contacts.outputs().fragments);
        take(work_.sparks, s_.cars.car_contacts.outputs().sparks);
    }
    auto body_requests = [&](simulation::Motion const& body, std::uint32_t car) {
        simulation::StepContactOutputs const& c = body.body().contact_outputs;
        // Testing for a positive strength skips bodies without an impact and also keeps a negative
        // value out of the unsigned cast. The scrape test below is separate, so one body can give
        // both a fragment and a spark request.
        if (c.impact_strength > 0 && work_.fragments.size() < queue_capacity) {
            std::uint8_t const palette = fragment_palette(car);
            work_.fragments.push_back(
                {c.contact_point, {}, static_cast<std::uint32_t>(c.impact_strength), palette, palette});
        }
        if (c.scrape_intensity > 0 && work_.sparks.size() < queue_capacity) {
            work_.sparks.push_back({c.contact_point, c.scrape_direction, c.scrape_velocity,
                                    static_cast<std::uint32_t>(c.scrape_intensity), 0});
        }
    };
    body_requests(*s_.cars.body, s_.track.content.selection.car);
    if (SplitScreenPlayer const* p2 = s_.cars.second_player.get()) {
        body_requests(p2->body, p2->car);
    }
}

// Adds scrapes behind the requests already in the spark queue, so it has to run after
// effect_queues() for contacts to keep first claim on the places, and before the sparks stage for
// the scrapes to be spawned.
void SessionSteps::ground_scrapes()
{
    std::uint64_t made = 0;
    std::uint32_t const count = session_.actor_count();
    for (std::uint32_t actor = 0; actor < count; ++actor) {
        if (actor_body_mode(s_.cars, s_.linkup, actor) == simulation::BodyMode::absent ||
            work_.sparks.size() >= queue_capacity) {
            continue;
        }
        simulation::GroundScrapeSource source = session_.actor_motion(actor).ground_scrape_source();
        // The source carries the current fill level, which grows as earlier actors add their
        // scrapes, so it is set anew for each actor.
        source.queue_count = static_cast<std::uint32_t>(work_.sparks.size());
        scene::GroundScrape const scrape = scene::make_ground_scrape(source);
        // The count is also held to the size of the request array, so a larger count cannot read
        // past its end.
        for (std::uint64_t k = 0; k < scrape.count && k < scrape.requests.size(); ++k) {
            if (work_.sparks.size() >= queue_capacity) {
                break;
            }
            work_.sparks.push_back(scrape.requests[k]);
            ++made;
        }
    }
    // Holds the scrapes queued in this step; it is overwritten, not summed over the race.
    s_.effects.ground_scrapes = made;
}

void SessionSteps::engine_effects()
{
    std::vector<scene::EngineEffectInput> inputs;
    inputs.reserve(work_.cars.size());
    for (std::size_t k = 0; k < work_.cars.size(); ++k) {
        std::uint32_t const actor = work_.car_actors[k];
        scene::EngineEffectInput input = session_.actor_motion(actor).engine_effect_input();
        // The slot is copied from the car input, so both effects name a car by the same slot.
        input.car_slot = work_.cars[k].car_slot;
        // The flags are indexed by actor, not by k, and at() throws if the actor is out of range.
        input.view_mask = s_.effects.engine_effect_flags.at(actor);
        inputs.push_back(input);
    }
    s_.effects.engine_effects->step(inputs.data(), inputs.size());
}

} // namespace varn
