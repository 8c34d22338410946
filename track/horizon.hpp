#pragma once

#include "data/fixed_point.hpp"
#include "data/pose.hpp"
#include "track/horizon_actor_camera.hpp"
#include "track/horizon_content.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace varn::scene {

// The state of the horizon at one step, as the drawing and the session read it.
struct HorizonPresentation {
    std::vector<Pose> moving_poses;           // one per node of the moving model
    std::vector<std::uint8_t> moving_visible; // 1 = draw the node
    std::vector<Pose> rotorcraft_poses;       // one per node of the rotorcraft model
    std::vector<std::uint8_t> rotorcraft_visible;
    HorizonActorCamera actor_camera;
    bool actor_camera_valid = false;      // whether actor_camera was computed in this step
    std::uint64_t step_count = 0;         // steps since construction
    std::uint32_t moving_actor_count = 0; // moving actors still on their routes
    std::uint8_t rotorcraft_state = 0;    // flight state 0..4, 0 without a rotorcraft
    std::int32_t rotorcraft_speed = 0;    // per step
    Q16Vector rotorcraft_position{};      // root position
};

// The built-in route of one moving actor, 16.16.
struct HorizonRoute {
    std::int32_t length = 0; // distance from start to end
    Q16Vector start{};
    Q16Vector end{};
    Q16Vector velocity{}; // movement per step
    bool loops = false;
    std::int16_t spin = 0; // heading change per step of a one-way actor
    std::int32_t step = 0; // progress per step, the length of velocity
    bool animated = false;
};

// The built-in routes of `track`, empty for a track without moving actors.
std::vector<HorizonRoute> horizon_routes(std::uint32_t track);

// One moving actor on its route.
struct MovingActor {
    HorizonRoute route;
    std::uint32_t node = 0; // its controller's node index
    Q16Vector position{};
    std::vector<std::uint32_t> frames; // four frame nodes of an animated actor, else empty
    std::int32_t progress = 0;
    std::int32_t wait = 0; // steps
    std::uint16_t heading = 0;
    std::uint8_t frame = 0; // 0..3
};

// The living horizon of one race: moving actors on their routes, the rotorcraft's flight and the
// camera riding an actor, stepped at 25 Hz in 16.16. Main thread only; never copied.
class Horizon {
  public:
    // Copies the content and builds the first state. Throws std::runtime_error "Horizon: actor matrix
    // exceeds the original fixed range", "Horizon: more loaded moving actors than original route
    // definitions", "Horizon: animated moving actor requires four sibling frames", "Horizon actor
    // camera has no invertible source basis" and the rotorcraft flight's messages.
    explicit Horizon(HorizonContent const& content);
    ~Horizon();
    Horizon(Horizon const&) = delete;
    Horizon& operator=(Horizon const&) = delete;

    // One 40 ms step. Throws the camera's and the rotorcraft flight's std::runtime_error.
    void step();

    // The current step's state, not blended.
    HorizonPresentation const& actor_poses() const noexcept;

    // The current state with every actor pose blended from the previous step at `fraction` (clamped
    // to 0..1) and the camera rebuilt from the blended pose; a node that jumped in this step shows its
    // current pose. Throws std::runtime_error "Horizon presentation requires a finite fraction".
    HorizonPresentation present(float fraction) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace varn::scene
