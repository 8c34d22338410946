/*
 * Computes one world matrix per node in a single forward pass over the hierarchy. walk_hierarchy
 * asks a callback for each local matrix and multiplies it by the parent's world matrix, which is
 * already in the output because parents come first. The scenery, actor and car routines differ
 * only in that callback and in the matrix given to root nodes. Car angles pass through a sine cut
 * to 16 fractional bits before they enter a matrix.
 */
#include "scene/draw/model_transforms.hpp"

#include "data/fixed_point_float.hpp"
#include "track/car_identity.hpp"
#include "track/car_visual_angles.hpp"
#include "track/model_node_kind.hpp"

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace varn::scene {
namespace {

constexpr Matrix4 identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// local × parent with double products and sums, each element rounded to float once.
template <class Local> Matrix4 multiply(Local const& local, Matrix4 const& parent)
{
    Matrix4 world{};
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) {
                // A product of two floats is exact in double, so for float input only the sums
                // round before the final cast. The template lets actor poses enter as doubles
                // without being rounded to float first.
                sum += static_cast<double>(local[row * 4 + k]) * static_cast<double>(parent[k * 4 + column]);
            }
            world[row * 4 + column] = static_cast<float>(sum);
        }
    }
    return world;
}

} // namespace

Matrix4 multiply_rounded(Matrix4 const& a, Matrix4 const& b) noexcept
{
    return multiply(a, b);
}

namespace {

// Walks the hierarchy; `local(i)` gives node i's local matrix, `root` the parent of a root node.
template <class LocalOf>
void walk_hierarchy(std::vector<Matrix4>& out, std::span<ModelContainer::Node const> nodes,
                    Matrix4 const& root, char const* bad_parent, LocalOf&& local)
{
    out.clear();
    out.reserve(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        std::int32_t const parent = nodes[i].parent;
        // Node 3 may name -1, 0, 1 or 2 as its parent. A node naming itself or a later one would
        // read a matrix that does not exist yet.
        if (parent < -1 || (parent >= 0 && static_cast<std::size_t>(parent) >= i)) {
            throw std::runtime_error(bad_parent);
        }
        // Refers into the output vector; the product is complete before push_back runs, so growth
        // of the vector could not disturb it.
        Matrix4 const& parent_world = parent < 0 ? root : out[static_cast<std::size_t>(parent)];
        out.push_back(multiply(local(i), parent_world));
    }
}

// The quantised sine of an angle: trunc(65536·sin) / 65536.
float quantised_sin(std::uint32_t angle)
{
    // A full turn is 4096 units and the mask wraps larger angles. An angle of 512 gives sin
    // 0.70710678, times 65536 is 46340.95, cut to 46340, so the result is about 0.70709 and not
    // the nearest float to the true sine.
    double const turn = static_cast<double>(angle & 4095u) * 2.0 * std::numbers::pi / 4096.0;
    return q16_to_float(static_cast<std::int32_t>(std::trunc(std::sin(turn) * 65536.0)));
}

float quantised_cos(std::uint32_t angle)
{
    // A quarter turn is 1024 units, and the mask in quantised_sin takes care of the wrap: 4000 +
    // 1024 = 5024 becomes 928.
    return quantised_sin(angle + 1024u);
}

// Writes only the upper 3×3 part, so the node's translation in elements 12 to 14 and the fourth
// column survive.
void set_rows(Matrix4& m, std::array<std::array<float, 3>, 3> const& rows)
{
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            m[row * 4 + column] = rows[row][column];
        }
    }
}

// Turns `v` about the unit axis `k` by the angle of cosine c and sine s, as a row vector times the
// Rodrigues matrix built with c and −s.
std::array<float, 3> turn_about(std::array<float, 3> const& v, std::array<float, 3> const& k, float c,
                                float s)
{
    // The axis must have unit length. Turning (1, 0, 0) about (0, 0, 1) gives (c, s, 0) and (0, 1,
    // 0) gives (-s, c, 0), the same rows the other wheels are given directly in car_node_local.
    double const cd = c;
    double const sn = -static_cast<double>(s);
    double const one_minus_c = 1.0 - cd;
    double const kx = k[0], ky = k[1], kz = k[2];
    double const m[3][3] = {
        {cd + one_minus_c * kx * kx, one_minus_c * kx * ky - sn * kz, one_minus_c * kx * kz + sn * ky},
        {one_minus_c * ky * kx + sn * kz, cd + one_minus_c * ky * ky, one_minus_c * ky * kz - sn * kx},
        {one_minus_c * kz * kx - sn * ky, one_minus_c * kz * ky + sn * kx, cd + one_minus_c * kz * kz},
    };
    std::array<float, 3> result{};
    for (int column = 0; column < 3; ++column) {
        double const sum = static_cast<double>(v[0]) * m[0][column] +
                           static_cast<double>(v[1]) * m[1][column] +
                           static_cast<double>(v[2]) * m[2][column];
        result[column] = static_cast<float>(sum);
    }
    return result;
}

Matrix4 car_node_local(ModelContainer::Node const& node, CarPresentation const& car, bool low_detail)
{
    std::uint32_t const id = node_kind(node);
    if (id == car_node::body && !low_detail) {
        Matrix4 turned{};
        return apply_visual_angles(turned, node.matrix, static_cast<std::uint16_t>(car.lean_angles[0]),
                                   static_cast<std::uint16_t>(car.lean_angles[1]));
    }
    // At low detail only the front wheels are still posed; other wheels, and nodes that are no
    // wheel, keep their stored matrix.
    if (!car_node::is_wheel(id) || (!car_node::is_front_wheel(id) && low_detail)) {
        return node.matrix;
    }
    Matrix4 local = node.matrix;
    // The cast keeps the low 16 bits of a negative angle: -1 becomes 65535, which the mask in
    // quantised_sin reduces to 4095, one unit short of a full turn.
    std::uint32_t const spin =
        static_cast<std::uint16_t>(car.wheel_angles[id - car_node::front_wheel_positive]);
    if (!car_node::is_front_wheel(id)) {
        float const c = quantised_cos(spin);
        float const s = quantised_sin(spin);
        // Spins about the third axis, which stays fixed; any rotation or scale stored in the
        // node's upper 3×3 part is replaced.
        set_rows(local, {{{c, s, 0.0f}, {-s, c, 0.0f}, {0.0f, 0.0f, 1.0f}}});
        return local;
    }
    std::uint32_t const steering = static_cast<std::uint16_t>(car.steering_angle);
    float const cd = quantised_cos(steering);
    float const sd = quantised_sin(steering);
    // Steering turns about the up axis: angle 0 gives the identity, and 1024 gives the rows (0, 0,
    // -1), (0, 1, 0) and (1, 0, 0).
    std::array<std::array<float, 3>, 3> rows{{{cd, 0.0f, -sd}, {0.0f, 1.0f, 0.0f}, {sd, 0.0f, cd}}};
    // Low detail leaves the spin out and shows steering alone.
    if (low_detail) {
        if (id == 2) { // the opposite wheel: a half turn about the up axis
            rows[0] = {-rows[0][0], -rows[0][1], -rows[0][2]};
            rows[2] = {-rows[2][0], -rows[2][1], -rows[2][2]};
        }
    } else if (spin != 0) {
        float const c = quantised_cos(spin);
        float const s = quantised_sin(spin);
        // Spins about the third row as already steered, so steering must come first. That row is
        // the axle and does not move under the spin.
        rows[0] = turn_about(rows[0], rows[2], c, s);
        rows[1] = turn_about(rows[1], rows[2], c, s);
    }
    set_rows(local, rows);
    return local;
}

} // namespace

void compute_scene_model_transforms(std::vector<Matrix4>& out, std::span<ModelContainer::Node const> nodes,
                                    Matrix4 const& root)
{
    walk_hierarchy(out, nodes, root, "Scene model parent must precede child",
                   [&](std::size_t i) -> Matrix4 const& { return nodes[i].matrix; });
}

std::vector<Matrix4> scene_model_transforms(std::span<ModelContainer::Node const> nodes, Matrix4 const& root)
{
    std::vector<Matrix4> out;
    compute_scene_model_transforms(out, nodes, root);
    return out;
}

void compute_scene_actor_transforms(std::vector<Matrix4>& out, std::span<ModelContainer::Node const> nodes,
                                    std::span<Pose const> poses, std::span<std::uint8_t const> shown)
{
    // Cleared before the size check, so a mismatch leaves the output empty and not filled with an
    // earlier frame's matrices.
    out.clear();
    if (poses.size() != nodes.size() || shown.size() != nodes.size()) {
        throw std::runtime_error("Scene actor presentation must match its loaded hierarchy");
    }
    walk_hierarchy(out, nodes, identity, "Scene actor parent must precede child", [&](std::size_t i) {
        // A pose element can need more bits than a float's 24: 16777217 would lose its last bit,
        // while a double holds it exactly.
        std::array<double, 16> local{};
        for (std::size_t e = 0; e < 16; ++e) {
            local[e] = q16_to_double(poses[i][e]);
        }
        return local;
    });
}

void compute_car_model_transforms(std::vector<Matrix4>& out, std::span<ModelContainer::Node const> nodes,
                                  CarPresentation const& car, std::uint32_t detail)
{
    // Decided once for the whole car and before the walk, so an invalid detail throws while the
    // output is still untouched.
    bool const low_detail = uses_low_detail_cars(detail);
    walk_hierarchy(out, nodes, car.pose, "Car model parent must precede child",
                   [&](std::size_t i) { return car_node_local(nodes[i], car, low_detail); });
}

std::vector<Matrix4> car_model_transforms(std::span<ModelContainer::Node const> nodes,
                                          CarPresentation const& car, std::uint32_t detail)
{
    std::vector<Matrix4> out;
    compute_car_model_transforms(out, nodes, car, detail);
    return out;
}

} // namespace varn::scene
