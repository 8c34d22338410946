#pragma once

#include "data/fixed_point.hpp"
#include "data/hpc_surface.hpp"
#include "data/pose.hpp"
#include "simulation/body_pose.hpp"
#include "simulation/car_body_extents.hpp"
#include "simulation/contact_kind.hpp"
#include "simulation/prop_math.hpp"
#include "track/prop_resources.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace varn::simulation {

// Ground height under (x, z), trying the cached face key first (face in the low 16 bits, bit 16
// set when valid); nothing where there is no ground.
using PropHeightQuery =
    std::function<std::optional<HpcSample>(std::int32_t x, std::int32_t z, std::uint32_t cached_face)>;

// A sound-worthy impact: a cone struck, a post or sign struck, a post springing back up or struck
// hard.
struct PropImpactEvent {
    std::int32_t x = 0, y = 0, z = 0;
    ContactKind kind = ContactKind::none;
    std::int32_t strength = 0;
    std::uint8_t own_car = 0;
    std::uint32_t sequence = 0; // position among the step's events and sign breaks together
};

struct SignBreakEvent {
    std::uint32_t node = 0;
    Pose pose{};
    std::int32_t vx = 0, vy = 0, vz = 0;
    std::uint32_t sequence = 0;
};

struct PropSectorEntry {
    std::int32_t sector = 0;
    std::uint8_t valid = 0;
};

// The poses of one family's model nodes, every node visible.
struct PropFamilyPoses {
    std::vector<Pose> poses;
    std::vector<std::uint8_t> visible;
};

// Converts a family's node placements to 16.16 poses; throws std::runtime_error "Props: original
// matrix exceeds fixed range" for a value that is not finite or leaves the 32-bit range.
PropFamilyPoses family_poses_from_resource(scene::PropResources const& family);

struct PropState {
    std::vector<Pose> cone_poses;
    std::vector<std::uint8_t> cone_visible;
    std::vector<Pose> post_poses;
    std::vector<std::uint8_t> post_visible;
    std::vector<Pose> sign_poses;
    std::vector<std::uint8_t> sign_visible;
    std::vector<std::uint8_t> cone_states;
    std::vector<std::uint8_t> post_states;
    std::vector<std::uint8_t> sign_states;
    std::vector<PropImpactEvent> events;
    std::vector<SignBreakEvent> sign_breaks;
    std::uint64_t prop_updates = 0;
    std::uint64_t prop_contacts = 0;
    bool prop_missing_surface = false;
};

enum class ConeState : std::uint8_t { free = 0, struck = 1, resting = 2, untouched = 4 };
enum class PostState : std::uint8_t {
    standing = 0,
    down = 1,
    springing_back = 2,
    toppling = 3,
    struck = 4,
    down_for_good = 5,
    waiting = 6
};
enum class SignState : std::uint8_t { standing = 0, down = 1, falling = 3 };

struct ConeProp {
    std::uint32_t node = 0;
    Q16Rows rows{}; // row 1 is the cone's axis
    Q16Vector position{};
    Q16Vector home_position{};
    Q16Vector ground_normal{};
    Q16Vector velocity{}; // per step
    Q16Vector spin{};     // 16.16 radians per step
    Q16Vector pending_push{};
    Q16Vector pending_spin{};
    std::uint16_t cached_face = 0;
    std::uint8_t face_valid = 0;
    ConeState state = ConeState::untouched;
    std::uint8_t grounded = 0, aligned = 0, moving = 0, rotating = 0;
};

struct PostProp {
    std::uint32_t node = 0;
    Pose home_pose{};
    Q16Rows rows{}; // row 1 is the up axis
    Q16Rows step_rotation{};
    Q16Vector position{};
    Q16Vector ground_normal{};
    Q16Vector topple_axis{};
    Q16Vector base_point{};
    Q16Vector top_point{};
    std::int32_t topple_rate = 0; // 16.16 degrees per step
    std::int32_t delay = 0;       // steps before a folded post springs back
    PostState state = PostState::standing;
    std::uint8_t touched = 0;
    std::uint8_t hard_hit = 0;
};

struct SignProp {
    std::uint32_t node = 0;
    Pose home_pose{};
    Q16Rows rows{}; // row 0 the fall axis, row 1 up
    Q16Vector position{};
    Q16Vector ground_normal{};
    Q16Vector pivot{};
    Q16Vector corner_a{};
    Q16Vector corner_b{};
    std::int16_t fall_rate = 0; // 1/4096 turn per step
    SignState state = SignState::standing;
    std::vector<std::uint32_t> subtree; // the sign's node and all below it, ascending
};

// One car body as the prop contacts read it: its pose (position and orientation rows: 0 forward,
// 1 up, 2 lateral), velocity per step, its car 0..9 for the collision box, and 1 for a local
// player's car.
struct PropContactBody {
    BodyPose pose{};
    Q16Vector velocity{};
    std::uint32_t car = 0;
    std::uint8_t own_car = 0;
};

// What the props did to one body in a contact call.
struct PropContactResponse {
    Q16Vector force{};  // world axes
    Q16Vector moment{}; // body axes
    std::uint32_t contacts = 0;
    std::int32_t feedback = 0; // strongest impact felt by an own car, 0..0x10000
};

// The dynamic prop records, as export_state copies them out.
struct PropCapture {
    struct Cone {
        Q16Rows rows{};
        Q16Vector position{}, ground_normal{}, velocity{}, spin{}, pending_push{}, pending_spin{};
        std::uint16_t cached_face = 0;
        std::uint8_t face_valid = 0;
        std::uint8_t state = 0;
        std::uint8_t grounded = 0, aligned = 0, moving = 0, rotating = 0;
    };
    struct Post {
        Pose home_pose{};
        Q16Rows rows{}, step_rotation{};
        Q16Vector position{}, ground_normal{}, topple_axis{}, base_point{}, top_point{};
        std::int32_t topple_rate = 0, delay = 0;
        std::uint8_t state = 0, touched = 0, hard_hit = 0;
    };
    struct Sign {
        Pose pose{};
        Q16Vector ground_normal{}, pivot{}, corner_a{}, corner_b{};
        std::int16_t fall_rate = 0;
        std::uint8_t state = 0;
        std::uint8_t visible = 0;
    };
    std::vector<Cone> cones;
    std::vector<Post> posts;
    std::vector<Sign> signs;
};

// Captured record sizes, and the captured pose of one sign.
inline constexpr std::size_t captured_cone_size = 204;
inline constexpr std::size_t captured_post_size = 316;
inline constexpr std::size_t captured_sign_size = 64;
using CapturedPostRecord = std::array<std::uint8_t, captured_post_size>;
struct CapturedSignPose {
    std::array<float, 16> matrix{};
    std::uint8_t visible = 0;
};

// The loose trackside cones, posts and signs of one race. Main thread only; movable, not copyable.
class PropContacts {
  public:
    // Builds the props of the three families on the sector grid, with ground from `surface` (which
    // must outlive the object), then resets them. Throws std::runtime_error "Props: ..." for bad
    // families or grid, std::out_of_range for a controller naming a missing node.
    PropContacts(scene::PropResources const& cones, scene::PropResources const& posts,
                 scene::PropResources const& signs, std::span<std::array<int, 2> const> sector_centres,
                 HpcSurface const& surface, bool low_gravity);
    // As above with any ground query; an empty query throws "Props: invalid original controller
    // registration".
    PropContacts(scene::PropResources const& cones, scene::PropResources const& posts,
                 scene::PropResources const& signs, std::span<std::array<int, 2> const> sector_centres,
                 PropHeightQuery height_query, bool low_gravity);
    ~PropContacts();
    PropContacts(PropContacts&& other) noexcept;
    PropContacts& operator=(PropContacts&& other) noexcept;
    PropContacts(PropContacts const&) = delete;
    PropContacts& operator=(PropContacts const&) = delete;

    // Every prop to its home state; counters and events cleared.
    void reset();
    // One 40 ms step; throws std::runtime_error "Props: original fixed division has a zero divisor"
    // for a grounded cone on a vertical face, "Props: original matrix exceeds fixed range" on
    // overflow (props then stay partly advanced).
    void step();

    // Tests the bodies against the props, once per step after `step`. Throws std::runtime_error
    // "Props: contact dispatcher accepts up to sixteen original actors" for more than sixteen bodies
    // (nothing changed), "Props: original matrix exceeds fixed range" on overflow and "Initial body
    // pose requires original car 0..9" for a bad car near a prop.
    PropContactResponse contact_body(PropContactBody const& body);
    std::vector<PropContactResponse> contact_bodies(PropContactBody const* bodies, std::size_t count);

    // The state after the latest step.
    PropState const& state() const;
    // The state with poses blended from the previous step by `fraction` (clamped to 0..1); throws
    // std::runtime_error "Prop presentation requires a finite fraction".
    PropState present(float fraction) const;

    // Copies of the dynamic records.
    PropCapture export_state() const;
    // Loads a captured prop state; throws std::runtime_error for wrong counts, truncated records,
    // unsupported states or out-of-range poses, changing nothing.
    void restore_captured(std::span<std::uint8_t const> cones, std::span<CapturedPostRecord const> posts,
                          std::span<std::uint8_t const> signs, std::span<CapturedSignPose const> sign_poses);

    // The records and grid, for the contact code and tests.
    std::span<ConeProp const> cones() const;
    std::span<PostProp const> posts() const;
    std::span<SignProp const> signs() const;
    std::uint32_t sector_columns() const;
    std::uint32_t sector_rows() const;
    std::int32_t sector_min_x() const;
    std::int32_t sector_max_z() const;

    struct Impl;

  private:
    friend struct PropContactsProbe; // tests (tests/simulation) set up a strike on a chosen record

    // Direct access to the records, so that a strike can be set up.
    ConeProp& cone(std::size_t index);
    PostProp& post(std::size_t index);
    SignProp& sign(std::size_t index);

    std::unique_ptr<Impl> impl_;
};

} // namespace varn::simulation
