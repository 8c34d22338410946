#pragma once

// For tests and benchmarks only: what they set directly on a scene session, states no player
// reaches or not within a test's time, and the steps' own parts they run one at a time. The
// session keeps all of it off its roles.

#include "session/scene_session.hpp"

#include <array>
#include <cstdint>
#include <span>

namespace varn {

struct InputSnapshot;
struct RaceAwards;
namespace audio {
class FinishLoopAudio;
}
namespace scene {
class EngineEffects;
struct CyclicRandomTables;
} // namespace scene
namespace simulation {
class DamageContext;
}

struct SessionArrangement {
    // --- State to put where a test needs it ---
    // The race's damage, to tear a part off in a chosen sector.
    static simulation::DamageContext& damage(SceneSession& session) noexcept;
    // The engine effects and the random tables they draw on, to make an exhaust bang at once.
    static scene::EngineEffects& engine_effects(SceneSession& session) noexcept;
    static scene::CyclicRandomTables& random_tables(SceneSession& session) noexcept;
    // A native race's points and podiums so far (null without a native race).
    static RaceAwards* native_awards(SceneSession& session) noexcept;
    // The finish loop, to start it without finishing the race (null before the sounds are built).
    static audio::FinishLoopAudio* finish_loop_audio(SceneSession& session) noexcept;
    // The local players' cars and player one's race session (null without a second local player).
    static simulation::Motion& player_body(SceneSession& session) noexcept;
    static race::Session& player_session(SceneSession& session) noexcept;
    static SplitScreenPlayer* second_player(SceneSession& session) noexcept;
    // The first step puts `poses` on the cars, as a restart or a native qualifying start has it do.
    static void hand_over_poses(SceneSession& session, std::array<simulation::BodyPose, 16> const& poses,
                                bool qualifying) noexcept;
    // Active and running, with the schedule and both input queues started at `now_ns`, without what
    // set_active does to the cameras and sounds.
    static void switch_on_quietly(SceneSession& session, std::uint64_t now_ns);
    // A local player's input at a deadline, as the step would take it (nothing for a player the
    // race does not have). Throws what the queue throws.
    static InputSnapshot take_input(SceneSession& session, std::uint32_t player, std::uint64_t deadline_ns);

    // --- The steps' own parts, one at a time ---
    static void initialize_rivals(SceneSession& session, simulation::ColdGridInitResult const* cold,
                                  simulation::RaceGrid const* grid);
    static void classify_qualifying(SceneSession& session);
    static void start_race(SceneSession& session, std::uint64_t now_ns,
                           simulation::ColdGridInitResult const* result);
    static void reset_rival_driving_audio(SceneSession& session, bool clear_counters);
    static void start_race_audio(SceneSession& session, std::uint64_t now_ns);
    static void stop_player_audio(SceneSession& session, std::uint32_t player);
    static void play_contact_sounds(SceneSession& session, std::span<audio::ImpactEvent const> prop_events);
    static void play_exhaust_sounds(SceneSession& session);
    static void update_skid_audio(SceneSession& session);
    static void update_wheel_queues(SceneSession& session);
    static void update_hud(SceneSession& session);
    static void observe_scene(SceneSession& session);
    static FramePresentation const& present(SceneSession& session, std::uint64_t now_ns, bool exact);
};

} // namespace varn
