/*
 * Builds a car body's starting state and puts a body back to one. The Impl constructor derives
 * corner offsets and mass from the car number, then seeds motion, engine speed and ground contact
 * so that the first step has a contact record to read. Motion::reset runs the same constructor for
 * a second Impl and swaps it in, while set_pose and set_pose_rolling edit the existing one.
 * Surface kinds are read from the samples stored in the pose, so a pose must arrive with them
 * filled in.
 */
#include "simulation/motion.hpp"

#include "data/fixed_point_float.hpp"
#include "simulation/body_vector.hpp"
#include "simulation/car_body_extents.hpp"
#include "simulation/motion_impl.hpp"

#include <stdexcept>
#include <utility>

namespace varn::simulation {
namespace {

constexpr std::array<std::int32_t, 10> masses{1090, 1220, 1120, 1120, 1120, 1120, 1120, 1120, 2120, 1120};
// Exactly four times the 52428 used in rolling_start_velocity: 4 * 52428 = 209712 = 0x33330.
constexpr std::int32_t rolling_wheel_speed = 0x33330; // 3.2

std::int32_t wet_class_of(std::int32_t weather) noexcept
{
    return weather <= 2 ? 0 : weather <= 4 ? 2 : 1;
}

void take_surface_kinds(Motion::Impl& impl)
{
    for (std::size_t k = 0; k < 8; ++k) {
        impl.ground.surface_kind[k] = surface_kind(impl.body.pose.corner_samples[k].attribute());
    }
    for (std::size_t k = 0; k < 4; ++k) {
        impl.body.wheel_surface[k] = impl.ground.surface_kind[k];
    }
}

} // namespace

// Subtracts from rows[0] its part along rows[1], scales the rest to unit length and multiplies by
// 52428 / 65536. The axis removed is the body's own, so on a slope the velocity keeps its climb.
// Rows (1, 0, 0) and (0, 1, 0) give about (0.8, 0, 0).
Q16Vector rolling_start_velocity(BodyPose const& pose) noexcept
{
    Q16Vector const& f = pose.rows[0];
    Q16Vector const& u = pose.rows[1];
    std::int32_t const along = static_cast<std::int32_t>(static_cast<std::uint32_t>(mul(f[0], u[0])) +
                                                         static_cast<std::uint32_t>(mul(f[1], u[1])) +
                                                         static_cast<std::uint32_t>(mul(f[2], u[2])));
    Q16Vector const h{wrap_sub(f[0], mul(along, u[0])), wrap_sub(f[1], mul(along, u[1])),
                      wrap_sub(f[2], mul(along, u[2]))};
    std::int32_t const length = q16_length(h);
    // Parallel rows leave no heading, and the reciprocal below needs a nonzero divisor.
    if (length == 0) {
        return {};
    }
    std::int32_t const w = q16_reciprocal(length);
    Q16Vector v{};
    for (std::size_t i = 0; i < 3; ++i) {
        v[i] = mul(mul(h[i], w), 52428);
    }
    return v;
}

Motion::Impl::Impl(HpcSurface const& surface_, BodyPose const& pose, std::uint32_t car_, bool manual,
                   std::int32_t weather_, bool rolling, DamageContext* damage_, SurfaceRoughness* roughness_,
                   scene::BarrierData const* barriers_, bool light_particles_)
    : surface(&surface_), barriers(barriers_), car(static_cast<std::int32_t>(car_)), manual_gearbox(manual),
      light_particles(light_particles_), weather(weather_), half_extents(car_body_half_extents(car_)),
      controls(static_cast<int>(car_), manual, 2), damage(damage_), roughness(roughness_)
{
    if (weather_ < 1 || weather_ > 5) {
        throw std::runtime_error("Motion requires resolved original weather 1..5");
    }
    if (damage_ == nullptr || roughness_ == nullptr) {
        throw std::invalid_argument("Motion requires a damage context and a roughness cursor");
    }
    wet_class = wet_class_of(weather_);
    rolling_start = rolling ? 1 : 0;

    // Bit 1 of k selects the x sign, bit 0 the z sign, and k below 4 the lower face: corner 0 is
    // (+x, -y, +z), corner 3 (-x, -y, -z), corner 6 (-x, +y, +z).
    for (std::size_t k = 0; k < 8; ++k) {
        std::int32_t const x = (k & 2) == 0 ? half_extents[0] : -half_extents[0];
        std::int32_t const y = k < 4 ? -half_extents[1] : half_extents[1];
        std::int32_t const z = (k & 1) == 0 ? half_extents[2] : -half_extents[2];
        corner_offsets[k] = {x, y, z};
    }
    // The index needs no check here: car_body_half_extents in the initialiser list has already
    // thrown for a car above 9.
    mass = masses[car_] << 16;
    mass_reciprocal = q16_reciprocal(mass);

    body.pose = pose;
    body.previous_position = pose.position;
    if (rolling) {
        body.velocity = rolling_start_velocity(pose);
        body.wheel_speed.fill(rolling_wheel_speed);
    }

    // The engine speed is derived from the wheel speeds and velocity, so this must follow the
    // rolling block above.
    ControlBodyInput start;
    for (std::size_t w = 0; w < 4; ++w) {
        start.wheel_speed[w] = body.wheel_speed[w];
    }
    start.forward_speed = rounded_dot(body.velocity, pose.rows[0]);
    start.held = controls.held;
    controls.update_engine_speed(start);

    take_surface_kinds(*this);
    // The car starts standing on its four lower corners; corners 4 to 7 stay out of contact.
    for (std::size_t k = 0; k < 4; ++k) {
        ground.in_contact[k] = 1;
        body.wheel_contact[k] = 1;
        previous_in_contact[k] = 1;
        ground.supporting[k] = static_cast<std::uint8_t>(k);
    }
    ground.count = 4;
    body.contacts = 4;
    ground.normal = pose.ground_normal;
}

Motion::Impl::~Impl() = default;

Motion::Motion(HpcSurface const& surface, BodyPose const& pose, std::uint32_t car, bool manual_gearbox,
               std::int32_t weather, bool rolling_start, DamageContext* damage, SurfaceRoughness* roughness,
               scene::BarrierData const* barriers, bool light_particles)
    : impl_(std::make_unique<Impl>(surface, pose, car, manual_gearbox, weather, rolling_start, damage,
                                   roughness, barriers, light_particles))
{
}

// Impl is incomplete in motion.hpp, so the members that destroy or move the unique_ptr are defined
// here.
Motion::~Motion() = default;
Motion::Motion(Motion&&) noexcept = default;
Motion& Motion::operator=(Motion&&) noexcept = default;

// A throwing constructor leaves impl_ as it was, because the swap comes last. The installed AI
// driver, network flags and barrier switch are not carried over, and references obtained through
// impl() or body() dangle afterwards.
void Motion::reset(BodyPose const& pose, bool rolling)
{
    Impl const& old = *impl_;
    auto fresh = std::make_unique<Impl>(*old.surface, pose, static_cast<std::uint32_t>(old.car),
                                        old.manual_gearbox, old.weather, rolling, old.damage, old.roughness,
                                        old.barriers, old.light_particles);
    fresh->damage_owner = old.damage_owner;
    fresh->owner_flag = old.owner_flag;
    fresh->local_player = old.local_player;
    fresh->model_detail = old.model_detail;
    fresh->model_key = old.model_key;
    fresh->controls.set_start_hold(!rolling);
    impl_ = std::move(fresh);
}

BodyState const& Motion::body() const noexcept
{
    return impl_->body;
}

std::int32_t Motion::upright() const noexcept
{
    return impl_->uprightness;
}

CarControls const& Motion::controls() const noexcept
{
    return impl_->controls.state();
}

void Motion::set_pose(BodyPose const& pose)
{
    impl_->body.pose = pose;
    impl_->ground.normal = pose.ground_normal;
    take_surface_kinds(*impl_);
}

void Motion::set_pose_rolling(BodyPose const& pose)
{
    set_pose(pose);
    impl_->body.velocity = rolling_start_velocity(pose);
    impl_->body.wheel_speed.fill(rolling_wheel_speed);
}

// Matrix elements 3, 7 and 11 are not written and keep what the pose held; rows[1][2], for
// example, lands in element 6.
void refresh_body_pose(BodyPose& pose, std::uint32_t car)
{
    pose.update_corners(car_body_half_extents(car));
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) {
            pose.presentation[4 * i + j] = q16_to_float(pose.rows[i][j]);
        }
        pose.presentation[12 + i] = q16_to_float(pose.position[i]);
    }
    pose.presentation[15] = 1.0f;
}

} // namespace varn::simulation
