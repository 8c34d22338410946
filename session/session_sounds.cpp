// The race sounds: their cameras, start and stop, the listeners, and the per-step passes that feed
// them from the bodies, the contact passes, the props and the engine effects.
#include "audio/listener.hpp"
#include "scene/effects/weather.hpp"
#include "session/driving_wheels.hpp"
#include "session/race_rules.hpp"
#include "session/scene_session.hpp"
#include "session/scene_session_actors.hpp"
#include "session/scene_session_state.hpp"
#include "session/split_screen_player.hpp"

#include <stdexcept>
#include <vector>

namespace varn {
namespace {

// Ownership is passed in because its source differs by caller: player two's own records are forced
// to true, while player one's pass tests the record's owner field.
audio::ImpactEvent impact_event(simulation::ImpactRecord const& record, bool own_car)
{
    audio::ImpactEvent event;
    event.x = record.position[0];
    event.y = record.position[1];
    event.z = record.position[2];
    event.kind = record.kind;
    event.strength = static_cast<std::uint32_t>(record.intensity);
    event.own_car = own_car;
    return event;
}

audio::ImpactEvent contact_event(simulation::CarContactSoundEvent const& contact)
{
    audio::ImpactEvent event;
    event.x = contact.position[0];
    event.y = contact.position[1];
    event.z = contact.position[2];
    event.kind = contact.kind;
    event.strength = contact.strength;
    event.own_car = contact.own_car != 0;
    return event;
}

// The sounds of one car contact pass, by event class: 0 an impact, 4 a pair that parted, any other
// a scrape of the pair.
void play_car_contacts(SessionSounds& race_sounds, SourceRandom& random,
                       std::vector<simulation::CarContactSoundEvent> const& sounds,
                       audio::Listener const& listener, bool force_own_car)
{
    for (simulation::CarContactSoundEvent const& contact : sounds) {
        if (contact.event == 0) {
            if (race_sounds.impact_audio) {
                audio::ImpactEvent event = contact_event(contact);
                // Forcing applies to impacts alone; the scrape calls below take no ownership.
                // Split screen passes true, since both cars in a contact belong to local players.
                event.own_car = force_own_car || event.own_car;
                race_sounds.impact_audio->on_impact(event, listener, &random);
            }
        } else if (contact.event == 4) {
            if (race_sounds.scrape_audio) {
                race_sounds.scrape_audio->end_pair(static_cast<std::uint32_t>(contact.actor_a),
                                                   static_cast<std::uint32_t>(contact.actor_b));
            }
        } else if (race_sounds.scrape_audio) {
            race_sounds.scrape_audio->on_car_scrape(static_cast<std::uint32_t>(contact.actor_a),
                                                    static_cast<std::uint32_t>(contact.actor_b), contact.kind,
                                                    contact.position[0], contact.position[1],
                                                    contact.position[2], contact.strength, listener, random);
        }
    }
}

// Does nothing for a player without a scrape sound. There is no test for an actual wall contact
// here: on_wall_scrape is given the step's contact point and speed on every call and has to deal
// with them.
void play_wall_scrape(SourceRandom& random, audio::ScrapeAudio* scrape, simulation::BodyState const& body,
                      audio::Listener const& listener)
{
    if (scrape == nullptr) {
        return;
    }
    simulation::StepContactOutputs const& c = body.contact_outputs;
    scrape->on_wall_scrape(c.contact_point[0], c.contact_point[1], c.contact_point[2],
                           static_cast<std::uint32_t>(c.scrape_speed), listener, random);
}

// A motion boundary of 0 counts as inside. The sound passes below use this test to leave out a car
// for as long as the value is anything else.
bool inside_boundary(simulation::Motion const& body) noexcept
{
    return body.body().motion_boundary == 0;
}

} // namespace

// Works out two cameras from each player's view, one for the engine and one for the other sounds,
// and hands them on. It has to run again whenever a view changes, or the sounds keep the camera
// they had.
void SceneSession::apply_audio_camera()
{
    Impl& s = *impl_;
    bool const trackside = s.views.camera->trackside();
    AudioCamera const camera = audio_camera(trackside, s.views.camera->view());
    bool changed = false;
    if (s.sounds.engine_audio) {
        // The engine reports whether its camera really changed. That answer stops the rivals'
        // engine sounds and is passed to the player's driving sound; without an engine sound it
        // stays false.
        changed = s.sounds.engine_audio->set_camera(camera.engine);
    }
    if (changed && s.sounds.rival_engine_audio) {
        s.sounds.rival_engine_audio->stop();
    }
    if (s.sounds.driving_audio) {
        s.sounds.driving_audio->set_camera(camera.others, changed, trackside);
    }
    for (std::unique_ptr<audio::DrivingAudio>& other : s.sounds.actor_driving_audio) {
        if (other) {
            // The rivals' driving sounds are told of no change, because the change reported above
            // concerns the player's own engine.
            other->set_camera(camera.others, false, trackside);
        }
    }
    if (s.sounds.impact_audio) {
        s.sounds.impact_audio->set_camera(camera.others);
    }
    if (s.sounds.scrape_audio) {
        s.sounds.scrape_audio->set_camera(camera.others);
    }
    // Player two has a camera of its own, so its view and its change flag are worked out
    // separately and touch none of player one's sounds.
    if (SplitScreenPlayer* p2 = s.cars.second_player.get()) {
        bool const p2_trackside = p2->camera.trackside();
        AudioCamera const p2_camera = audio_camera(p2_trackside, p2->camera.view());
        bool p2_changed = false;
        if (p2->engine) {
            p2_changed = p2->engine->set_camera(p2_camera.engine);
        }
        if (p2->driving) {
            p2->driving->set_camera(p2_camera.others, p2_changed, p2_trackside);
        }
        if (p2->impact) {
            p2->impact->set_camera(p2_camera.others);
        }
        if (p2->scrape) {
            p2->scrape->set_camera(p2_camera.others);
        }
        if (p2->horn) {
            p2->horn->set_camera(p2_camera.others);
        }
    }
}

void SceneSession::start_race_audio(std::uint64_t now_ns)
{
    Impl& s = *impl_;
    // The cameras are set before anything starts, so that the engine and driving sounds do not
    // begin under the view of the race before.
    apply_audio_camera();
    if (s.sounds.finish_loop_audio) {
        s.sounds.finish_loop_audio->fade_out();
    }
    if (s.sounds.engine_audio) {
        s.sounds.engine_audio->start();
    }
    if (s.sounds.driving_audio) {
        s.sounds.driving_audio->start(true);
    }
    enable_cue_sounds(0);
    if (s.sounds.game_music) {
        s.audio.play_music(race_music_track(s.track.content.selection.track), now_ns, 1.0f);
    }
}

// Player 1 means the second half of a split screen and does nothing without one; any other number
// selects player one's set, which also holds the start lights.
void SceneSession::enable_cue_sounds(std::uint32_t player)
{
    Impl& s = *impl_;
    if (player == 1) {
        SplitScreenPlayer* const p2 = s.cars.second_player.get();
        if (p2 == nullptr) {
            return;
        }
        if (p2->impact) {
            p2->impact->enable();
        }
        if (p2->scrape) {
            p2->scrape->enable();
        }
        return;
    }
    if (s.sounds.impact_audio) {
        s.sounds.impact_audio->enable();
    }
    if (s.sounds.scrape_audio) {
        s.sounds.scrape_audio->enable();
    }
    if (s.sounds.start_light_audio) {
        s.sounds.start_light_audio->enable();
    }
}

void SceneSession::stop_player_audio(std::uint32_t player)
{
    Impl& s = *impl_;
    SplitScreenPlayer* p2 = s.cars.second_player.get();
    if (player == 1 && p2 != nullptr && p2->engine) {
        p2->engine->stop();
        if (p2->driving) {
            p2->driving->stop();
        }
        if (p2->impact) {
            p2->impact->stop();
        }
        if (p2->scrape) {
            p2->scrape->stop();
        }
        if (p2->horn) {
            p2->horn->stop();
        }
        if (p2->pit_cue) {
            p2->pit_cue->stop();
        }
        // Player two's part ends here and clears wheel queue 1 alone. Player one's part below goes
        // further: it also stops the rivals' sounds and clears the skids in every queue.
        clear_wheel_queue_skids(s.sounds.wheel_queues[1], true);
        return;
    }
    if (s.sounds.rival_engine_audio) {
        s.sounds.rival_engine_audio->stop();
    }
    if (s.sounds.pit_lane_cue) {
        s.sounds.pit_lane_cue->stop();
    }
    if (s.sounds.horn_audio) {
        s.sounds.horn_audio->stop();
    }
    if (s.sounds.start_light_audio) {
        s.sounds.start_light_audio->stop();
    }
    if (s.sounds.impact_audio) {
        s.sounds.impact_audio->stop();
    }
    if (s.sounds.scrape_audio) {
        s.sounds.scrape_audio->stop();
    }
    if (s.sounds.driving_audio) {
        s.sounds.driving_audio->stop();
    }
    if (s.sounds.engine_audio) {
        s.sounds.engine_audio->stop();
    }
    for (std::unique_ptr<audio::DrivingAudio>& other : s.sounds.actor_driving_audio) {
        if (other) {
            other->stop();
        }
    }
    for (WheelQueue& queue : s.sounds.wheel_queues) {
        clear_wheel_queue_skids(queue, false);
    }
}

void SceneSession::stop_race_audio()
{
    // The first call already stops the shared sounds and the rivals; the second is for the set
    // that player two owns.
    stop_player_audio(0);
    if (impl_->cars.second_player) {
        stop_player_audio(1);
    }
}

audio::Listener SceneSession::listener(bool second_player) const
{
    // The listener stands at the viewer's camera and not at the car, so changing the view also
    // moves the point from which distances and directions are heard.
    scene::WeatherCamera const camera =
        scene::make_weather_camera((second_player ? second_player_view(0, 0) : player_view(0, 0)).camera);
    audio::Listener out;
    out.x = camera.position[0];
    out.y = camera.position[1];
    out.z = camera.position[2];
    // The heading is the viewing axis: the first row is the camera's side, a quarter turn away.
    out.heading = static_cast<std::int16_t>(
        audio::heading_from_direction(camera.axis[0], camera.axis[1], camera.axis[2]));
    out.directional = true;
    return out;
}

audio::EngineAudioInput SceneSession::engine_readout(bool second_player) const
{
    Impl const& s = *impl_;
    // A request for player two falls back to player one's car when there is no split screen.
    simulation::CarControls const& c =
        (second_player && s.cars.second_player ? s.cars.second_player->body : *s.cars.body).controls();
    return audio::engine_audio_input(c.engine_speed, c.engine_sound_scale, c.throttle, c.gear);
}

audio::EngineAudioInput SceneSession::engine_input_for_state() const
{
    // Describes player one only. The raw readout is adjusted by the car's speed and the session's
    // state, so the engine can sound different in states other than plain racing.
    Impl const& s = *impl_;
    return audio::engine_audio_input_for_state(engine_readout(false),
                                               static_cast<std::uint32_t>(s.cars.body->body().speed_integer),
                                               s.cars.session->state());
}

audio::DrivingAudioInput SceneSession::driving_audio_input(bool second_player) const
{
    // impl_ is a pointer, so this const method still reaches a changeable Impl. It needs that
    // because the input carries a pointer to the session's own random source; the input must not
    // outlive the session.
    Impl& s = *impl_;
    SplitScreenPlayer const* p2 = second_player ? s.cars.second_player.get() : nullptr;
    simulation::Motion const& body = p2 != nullptr ? p2->body : *s.cars.body;
    audio::EngineAudio const* engine = p2 != nullptr ? p2->engine.get() : s.sounds.engine_audio.get();
    audio::DrivingAudioInput input;
    // In split screen the speed is the body's own. For a single view it is taken from the engine
    // input, so the driving sounds follow the same adjustment for the session's state as the
    // engine.
    input.speed = s.cars.second_player ? body.body().speed_integer
                                       : static_cast<std::int32_t>(engine_input_for_state().speed);
    // Without an engine sound there is no gear shift to follow, and the countdown reads 0.
    input.shift_counter = engine != nullptr ? engine->shift_countdown() : 0;
    input.active = true;
    input.listener = listener(p2 != nullptr);
    fill_driving_wheels(input, body.body(), true);
    input.random = &s.random;
    return input;
}

// Plays one step's contacts, player two's share first and then player one's with the rivals and
// the props. Player two falls silent here once the race is over, while player one's part depends
// only on the motion boundary.
void SceneSession::play_contact_sounds(std::span<audio::ImpactEvent const> prop_events)
{
    Impl& s = *impl_;
    bool const over = race_over();
    if (SplitScreenPlayer* p2 = s.cars.second_player.get();
        p2 != nullptr && !over && inside_boundary(p2->body)) {
        audio::Listener const heard = listener(true);
        if (p2->impact) {
            for (simulation::ImpactRecord const& record : p2->body.body().impact_records) {
                p2->impact->on_impact(impact_event(record, true), heard, &s.random);
            }
        }
        play_wall_scrape(s.random, p2->scrape.get(), p2->body.body(), heard);
        if (p2->horn) {
            // The horn needs the button bit held, the session's timing started and a human at the
            // wheel. The call is made even when one of these fails, so that a horn already
            // sounding is told to stop.
            p2->horn->set_held((p2->input.held & 0x2000u) != 0 && s.cars.session->timing_started() &&
                               !p2->body.ai_controlled());
        }
        // Contacts between the two cars are played once, through player one's sounds and from
        // player one's camera, although the call stands in player two's block.
        play_car_contacts(s.sounds, s.random, s.cars.car_contacts.outputs().sounds, listener(false), true);
    }

    if (inside_boundary(*s.cars.body)) {
        audio::Listener const heard = listener(false);
        auto own_impacts = [&](simulation::Motion const& body) {
            if (!s.sounds.impact_audio) {
                return;
            }
            for (simulation::ImpactRecord const& record : body.body().impact_records) {
                // Landings are left out here because the loop over all actors further down plays
                // them; without this test they would sound twice.
                if (record.kind != simulation::ContactKind::landing) {
                    s.sounds.impact_audio->on_impact(impact_event(record, record.owner != 0), heard,
                                                     &s.random);
                }
            }
        };
        // With a fleet, impacts are taken from the cars it stepped. Without one, player one's car
        // is the sole source, since player two's impacts were played above.
        if (s.cars.rivals || s.linkup.fleet) {
            std::span<std::uint32_t const> const stepped =
                s.cars.rivals ? s.cars.rivals->stepped_actors() : s.linkup.fleet->stepped_actors();
            for (std::uint32_t actor : stepped) {
                own_impacts(actor_body(s, actor));
            }
            play_wall_scrape(s.random, s.sounds.scrape_audio.get(), s.cars.body->body(), heard);
            play_car_contacts(
                s.sounds, s.random,
                (s.cars.rivals ? s.cars.rivals->contact_outputs() : s.linkup.fleet->contact_outputs()).sounds,
                heard, false);
        } else {
            own_impacts(*s.cars.body);
            play_wall_scrape(s.random, s.sounds.scrape_audio.get(), s.cars.body->body(), heard);
        }
        if (s.sounds.impact_audio) {
            for (audio::ImpactEvent const& event : prop_events) {
                // on_impact may decide not to play, so the play count is compared before and
                // after. If it goes from 7 to 8, the counter rises and the sample is noted; if it
                // stays at 7, both are left as they were.
                std::uint64_t const before = s.sounds.impact_audio->plays();
                s.sounds.impact_audio->on_impact(event, heard, &s.random);
                if (s.sounds.impact_audio->plays() > before) {
                    ++s.sounds.counters.prop_impact_plays;
                    s.sounds.counters.prop_impact_sample = s.sounds.impact_audio->last_sample();
                }
            }
            // Landings come from every car present, not just the stepped ones. In split screen the
            // count is 2, so player one also hears player two's car come down.
            std::uint32_t const count = actor_count();
            for (std::uint32_t actor = 0; actor < count; ++actor) {
                if (s.cars.rivals && s.cars.rivals->body_mode(actor) == simulation::BodyMode::absent) {
                    continue;
                }
                for (simulation::ImpactRecord const& record : actor_body(s, actor).body().impact_records) {
                    if (record.kind == simulation::ContactKind::landing) {
                        s.sounds.impact_audio->on_impact(impact_event(record, record.owner != 0), heard,
                                                         &s.random);
                    }
                }
            }
        }
    }
}

void SceneSession::play_exhaust_sounds()
{
    Impl& s = *impl_;
    std::vector<scene::BangEvent> const& bangs = s.effects.engine_effects->output().bangs;
    if (bangs.empty()) {
        return;
    }
    // One sound object plays each bang for all listeners together, so a split screen does not
    // sound it twice. Player one's object is preferred; player two's serves when player one is
    // outside the boundary or has none.
    std::vector<audio::ListenerView> views;
    audio::ImpactAudio* impact = nullptr;
    if (inside_boundary(*s.cars.body)) {
        views.push_back({listener(false),
                         audio_camera(s.views.camera->trackside(), s.views.camera->view()).others,
                         s.views.camera->trackside()});
        impact = s.sounds.impact_audio.get();
    }
    if (SplitScreenPlayer* p2 = s.cars.second_player.get(); p2 != nullptr && inside_boundary(p2->body)) {
        views.push_back({listener(true), audio_camera(p2->camera.trackside(), p2->camera.view()).others,
                         p2->camera.trackside()});
        if (impact == nullptr) {
            impact = p2->impact.get();
        }
    }
    if (views.empty() || impact == nullptr) {
        return;
    }
    for (scene::BangEvent const& bang : bangs) {
        audio::ImpactEvent event;
        event.x = bang.position[0];
        event.y = bang.position[1];
        event.z = bang.position[2];
        event.kind = bang.kind;
        event.strength = bang.strength;
        // In linkup the bang is matched to the local actor by its car slot, and the bang's own
        // flag is not consulted.
        event.own_car = s.linkup.fleet ? bang.car_slot == s.rules.local_actor : bang.own_car != 0;
        std::uint64_t const before = impact->plays();
        // The last argument is null where the other contact sounds pass the random source, so this
        // pass draws nothing from the shared sequence.
        impact->on_contact(event, views, nullptr);
        if (impact->plays() > before) {
            ++s.sounds.counters.exhaust_plays;
            s.sounds.counters.exhaust_sample = impact->last_sample();
        }
    }
}

// A player outside the motion boundary is skipped, which leaves that player's wheel sounds as the
// last update set them.
void SceneSession::update_wheel_audio()
{
    Impl& s = *impl_;
    if (s.sounds.driving_audio && inside_boundary(*s.cars.body)) {
        s.sounds.driving_audio->update_wheels(driving_audio_input(false));
    }
    if (SplitScreenPlayer* p2 = s.cars.second_player.get();
        p2 != nullptr && p2->driving && inside_boundary(p2->body)) {
        p2->driving->update_wheels(driving_audio_input(true));
    }
}

void SceneSession::update_engine_audio()
{
    Impl& s = *impl_;
    SplitScreenPlayer* p2 = s.cars.second_player.get();
    if (p2 != nullptr && p2->engine && inside_boundary(p2->body)) {
        // Both engines take the same random source, so the order of these calls decides which
        // player draws first. Player two gets the raw readout, whereas player one's is adjusted
        // for the session's state.
        p2->engine->update(engine_readout(true), s.random);
    }
    if (inside_boundary(*s.cars.body)) {
        if (s.sounds.engine_audio) {
            s.sounds.engine_audio->update(engine_input_for_state(), s.random);
        }
        if (s.sounds.driving_audio) {
            s.sounds.driving_audio->update_wind(driving_audio_input(false));
        }
    }
    if (p2 != nullptr && p2->driving && inside_boundary(p2->body)) {
        p2->driving->update_wind(driving_audio_input(true));
    }
}

// Turns the events that update_wheel_queues has classified into skid sounds. It must run after
// that method, or it plays the events of an earlier pass.
void SceneSession::update_skid_audio()
{
    Impl& s = *impl_;
    std::uint32_t const count = actor_count();
    bool const split = s.cars.second_player != nullptr;
    for (std::uint32_t actor = 0; actor < count; ++actor) {
        simulation::Motion const& body = actor_body(s, actor);
        if (!inside_boundary(body)) {
            continue;
        }
        bool const own = actor == s.rules.local_actor;
        bool const second = split && actor == 1;
        // The local actor and player two have their own driving sounds; any other car uses its
        // slot in the array. A car with none is skipped before its events are counted.
        audio::DrivingAudio* driving = own      ? s.sounds.driving_audio.get()
                                       : second ? s.cars.second_player->driving.get()
                                                : s.sounds.actor_driving_audio[actor].get();
        if (driving == nullptr) {
            continue;
        }
        audio::DrivingAudioInput input;
        if (own || second) {
            input = driving_audio_input(second);
        } else {
            // Other cars are heard from player one's camera and leave speed and shift at their
            // defaults. They count as active only when a linkup player drives them, so rivals in
            // an ordinary fleet are inactive here.
            input.listener = listener(false);
            fill_driving_wheels(input, body.body(), false);
            input.active = s.linkup.fleet && s.linkup.fleet->is_active_human(actor);
            input.random = &s.random;
        }
        WheelQueue const& queue = s.sounds.wheel_queues[actor];
        input.skid_events = queue.event;
        input.skid_strengths = queue.strength;
        std::uint32_t const events = wheel_queue_event_count(queue);
        s.sounds.counters.wheel_audio_events += events;
        // Player two is a local player and not a rival, so split screen adds nothing to the rival
        // count.
        if (!own && !split) {
            s.sounds.counters.rival_wheel_audio_events += events;
        }
        driving->update_skids(input);
    }
}

void SceneSession::update_wheel_queues()
{
    Impl& s = *impl_;
    std::uint32_t const count = actor_count();
    bool const split = s.cars.second_player != nullptr;

    if (s.cars.rivals) {
        s.cars.rivals->publish_frame_brakes(*s.cars.body);
        s.cars.body->update_brake_lights(false);
    } else {
        // Brakes are published for every car before any brake light is updated. The loop tests
        // first and then decrements, so a count of 2 visits 1 and 0 and ends without the unsigned
        // index wrapping inside the body.
        for (std::uint32_t actor = count; actor-- > 0;) {
            actor_body(s, actor).publish_frame_brake();
        }
        for (std::uint32_t actor = 0; actor < count; ++actor) {
            actor_body(s, actor).update_brake_lights(false);
        }
    }

    // The queues are laid out for at most 16 cars: a count of 16 goes on, while 0 or 17 throws.
    if (count == 0 || count > 16) {
        throw std::runtime_error("Source wheel queues require an active original fleet/view");
    }
    for (std::uint32_t actor = 0; actor < count; ++actor) {
        WheelQueue& queue = s.sounds.wheel_queues[actor];
        // Each queue carries the number of the actor it belongs to. A mismatch would attach one
        // car's skids to another, so it throws instead of going on.
        if (queue.actor != actor) {
            throw std::runtime_error("Source wheel queue actor identity disagrees with its fleet slot");
        }
        simulation::BodyState const& body = actor_body(s, actor).body();
        // In linkup a queue is local for each active human; in split screen both cars are local;
        // otherwise only the local actor is.
        bool const local =
            s.linkup.fleet ? s.linkup.fleet->is_active_human(actor) : split || actor == s.rules.local_actor;
        queue.local = local ? 1 : 0;
        // Audibility rests on the actor's role in the fleet view, so that view has to be up to
        // date before this pass.
        queue.audible = wheel_audio_gate(actor, s.views.fleet_view.actors[actor].role_flags[0] != 0) ? 1 : 0;
        fill_wheel_queue_slips(queue, body);
    }
    ++s.sounds.counters.wheel_queue_updates;
    // Classification starts only after every queue has its new slips, so a throw in the loop above
    // leaves no queue classified for this pass.
    for (std::uint32_t actor = 0; actor < count; ++actor) {
        WheelQueue& queue = s.sounds.wheel_queues[actor];
        classify_wheel_queue(queue, split);
        s.sounds.counters.wheel_queue_events += wheel_queue_event_count(queue);
        if (std::unique_ptr<audio::DrivingAudio>& driving = s.sounds.actor_driving_audio[actor]) {
            driving->consume_skid_reset(queue.reset_request);
        }
    }
}

void SceneSession::reset_rival_driving_audio(bool clear_counters)
{
    Impl& s = *impl_;
    std::uint32_t const count = actor_count();
    // The count comes from the present cars, so a changed fleet has to be in place before this
    // call.
    reset_wheel_queues(s.sounds.wheel_queues, count);
    if (clear_counters) {
        s.sounds.counters.wheel_queue_updates = 0;
        s.sounds.counters.wheel_queue_events = 0;
        s.sounds.counters.wheel_audio_events = 0;
        s.sounds.counters.rival_wheel_audio_events = 0;
    }
    // A lone car or a split screen stops here, with its queues reset and no rival sounds made.
    if (!(s.cars.rivals || s.linkup.fleet) || !s.sounds.driving_bank) {
        return;
    }
    // The key uses the player's own car for all rivals, together with the weather and the camera
    // in use when the sounds are made.
    audio::SoundBankKey const key{s.track.content.selection.car, s.track.content.selection.resolved_weather,
                                  audio_camera(s.views.camera->trackside(), s.views.camera->view()).others};
    for (std::uint32_t actor = 0; actor < count; ++actor) {
        // Sounds that already exist are kept, so repeated restarts create nothing new. The local
        // actor's slot stays empty because that car has its own driving sound.
        if (actor != s.rules.local_actor && !s.sounds.actor_driving_audio[actor]) {
            s.sounds.actor_driving_audio[actor] =
                std::make_unique<audio::DrivingAudio>(s.audio, key, *s.sounds.driving_bank);
        }
    }
}

// Counts cars, not wheels: a car adds one while its skid sound plays, and the players' separate
// driving sounds are left out.
int SceneSession::rival_skid_voices() const
{
    int voices = 0;
    for (std::unique_ptr<audio::DrivingAudio> const& driving : impl_->sounds.actor_driving_audio) {
        if (driving && driving->skid_playing()) {
            ++voices;
        }
    }
    return voices;
}

} // namespace varn
