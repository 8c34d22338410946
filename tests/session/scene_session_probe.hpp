#pragma once

// What tests and benchmarks set directly on a scene session: states no player reaches, or not
// within a test's time. The session keeps these off its public interface.

#include "session/scene_session.hpp"

#include <array>
#include <cstdint>

namespace varn {

struct SceneSessionProbe {
    static simulation::DamageContext& damage(SceneSession& session) noexcept { return session.damage(); }
    static scene::EngineEffects& engine_effects(SceneSession& session) noexcept
    {
        return session.engine_effects();
    }
    static scene::CyclicRandomTables& random_tables(SceneSession& session) noexcept
    {
        return session.random_tables();
    }
    static RaceAwards* native_awards(SceneSession& session) noexcept { return session.native_awards(); }
    static void hand_over_poses(SceneSession& session, std::array<simulation::BodyPose, 16> const& poses,
                                bool qualifying) noexcept
    {
        session.hand_over_poses(poses, qualifying);
    }
    static void switch_on_quietly(SceneSession& session, std::uint64_t now_ns)
    {
        session.switch_on_quietly(now_ns);
    }
    static audio::FinishLoopAudio* finish_loop_audio(SceneSession& session) noexcept
    {
        return session.finish_loop_audio();
    }
    static simulation::Motion& player_body(SceneSession& session) noexcept
    {
        return session.arranged_player_body();
    }
    static race::Session& player_session(SceneSession& session) noexcept
    {
        return session.arranged_player_session();
    }
    // Null without a second local player.
    static SplitScreenPlayer* second_player(SceneSession& session) noexcept
    {
        return session.arranged_second_player();
    }
};

} // namespace varn
