/*
 * Gives direct access to a scene session's inner state and to the separate parts of its steps. The
 * accessors reach through impl_ and return references or pointers to objects the session keeps
 * owning, so a result must not outlive the session or the part it points to. The other functions
 * mostly pass their arguments straight to the session member of the same name and add no checks or
 * ordering, so a caller running parts one by one has to keep the order the session itself would
 * use.
 */
#include "session/session_arrangement.hpp"

#include "session/scene_session_state.hpp"

namespace varn {

// Dereferences without a check, as the other reference accessors for cars and engine effects do:
// the object must already exist.
simulation::DamageContext& SessionArrangement::damage(SceneSession& session) noexcept
{
    return *session.impl_->cars.damage;
}

scene::EngineEffects& SessionArrangement::engine_effects(SceneSession& session) noexcept
{
    return *session.impl_->effects.engine_effects;
}

scene::CyclicRandomTables& SessionArrangement::random_tables(SceneSession& session) noexcept
{
    return session.impl_->effects.random_tables;
}

// The awards sit inside the native_race record, so the pointer is good only while that record
// stays in place.
RaceAwards* SessionArrangement::native_awards(SceneSession& session) noexcept
{
    SessionRules& rules = session.impl_->rules;
    return rules.native_race ? &rules.native_race->awards : nullptr;
}

audio::FinishLoopAudio* SessionArrangement::finish_loop_audio(SceneSession& session) noexcept
{
    return session.impl_->sounds.finish_loop_audio.get();
}

simulation::Motion& SessionArrangement::player_body(SceneSession& session) noexcept
{
    return *session.impl_->cars.body;
}

race::Session& SessionArrangement::player_session(SceneSession& session) noexcept
{
    return *session.impl_->cars.session;
}

SplitScreenPlayer* SessionArrangement::second_player(SceneSession& session) noexcept
{
    return session.impl_->cars.second_player.get();
}

void SessionArrangement::hand_over_poses(SceneSession& session,
                                         std::array<simulation::BodyPose, 16> const& poses,
                                         bool qualifying) noexcept
{
    session.hand_over_poses(poses, qualifying);
}

void SessionArrangement::switch_on_quietly(SceneSession& session, std::uint64_t now_ns)
{
    session.switch_on_quietly(now_ns);
}

// The queue is chosen by player number. Without a queue the result is a default InputSnapshot, so
// the caller need not ask first whether the race has that player.
InputSnapshot SessionArrangement::take_input(SceneSession& session, std::uint32_t player,
                                             std::uint64_t deadline_ns)
{
    InputEventQueue* const queue = player_input_queue(*session.impl_, player);
    return queue != nullptr ? queue->snapshot_at(deadline_ns) : InputSnapshot{};
}

void SessionArrangement::initialize_rivals(SceneSession& session, simulation::ColdGridInitResult const* cold,
                                           simulation::RaceGrid const* grid)
{
    session.initialize_rivals(cold, grid);
}

// Runs the classification alone. Unlike end_qualifying_lap it neither finishes the rolling session
// nor hands the car to the AI, and it leaves the scene and HUD as they were.
void SessionArrangement::classify_qualifying(SceneSession& session)
{
    session.classify_qualifying();
}

void SessionArrangement::start_race(SceneSession& session, std::uint64_t now_ns,
                                    simulation::ColdGridInitResult const* result)
{
    session.start_race(now_ns, result);
}

void SessionArrangement::reset_rival_driving_audio(SceneSession& session, bool clear_counters)
{
    session.reset_rival_driving_audio(clear_counters);
}

void SessionArrangement::start_race_audio(SceneSession& session, std::uint64_t now_ns)
{
    session.start_race_audio(now_ns);
}

void SessionArrangement::stop_player_audio(SceneSession& session, std::uint32_t player)
{
    session.stop_player_audio(player);
}

void SessionArrangement::play_contact_sounds(SceneSession& session,
                                             std::span<audio::ImpactEvent const> prop_events)
{
    session.play_contact_sounds(prop_events);
}

void SessionArrangement::play_exhaust_sounds(SceneSession& session)
{
    session.play_exhaust_sounds();
}

void SessionArrangement::update_skid_audio(SceneSession& session)
{
    session.update_skid_audio();
}

void SessionArrangement::update_wheel_queues(SceneSession& session)
{
    session.update_wheel_queues();
}

// Both build_presentation and end_qualifying_lap call observe_scene just before this; keep that
// order when running the parts singly.
void SessionArrangement::update_hud(SceneSession& session)
{
    session.update_hud();
}

void SessionArrangement::observe_scene(SceneSession& session)
{
    session.observe_scene();
}

FramePresentation const& SessionArrangement::present(SceneSession& session, std::uint64_t now_ns, bool exact)
{
    return session.present(now_ns, exact);
}

} // namespace varn
