#pragma once

#include "data/hpc_surface.hpp"
#include "simulation/body_pose.hpp"
#include "simulation/damage_context.hpp"
#include "simulation/motion.hpp"
#include "simulation/motion_impl.hpp"
#include "simulation/start_placement.hpp"
#include "simulation/surface_roughness.hpp"
#include "tests/support/hpc_writer.hpp"
#include "tests/support/q16_values.hpp"

#include <cstdint>
#include <memory>

// A car body on a synthetic height surface, for the tests of the body step's stages.
namespace varn::simulation::test_body {

using test::fixed;
using test::one;

// Ground 512 units square around the origin in 64-unit faces, height from `ground`, every face of
// `attribute`.
inline HpcSurface flat_surface(
    test::HpcHeight const& ground = [](std::int32_t, std::int32_t) { return 0; }, std::uint16_t attribute = 0)
{
    return HpcSurface(
        test::write_hpc(test::hpc_uniform_surface(2, 2, 1, -256 * one, -256 * one, ground, attribute)));
}

struct Fixture {
    explicit Fixture(HpcSurface ground = flat_surface(), std::uint32_t car = 0, std::int32_t weather = 1,
                     scene::BarrierData const* barriers = nullptr)
        : surface(std::move(ground)), damage(surface, barriers, false, {})
    {
        BodyPose pose;
        place_initial_body(pose, surface, StartPlacement{0, 0, 0, 0}, car, nullptr, true);
        motion = std::make_unique<Motion>(surface, pose, car, false, weather, false, &damage, &roughness,
                                          barriers, false);
    }

    Motion::Impl& body() { return motion->impl(); }

    HpcSurface surface;
    DamageContext damage;
    SurfaceRoughness roughness;
    std::unique_ptr<Motion> motion;
};

} // namespace varn::simulation::test_body
