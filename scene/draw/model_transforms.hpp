#pragma once

#include "data/model_container.hpp"
#include "data/pose.hpp"
#include "scene/draw/car_presentation.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

// World matrices of a model's node hierarchy, one per node in node order: world = local × parent
// (row vectors), each product formed in double and rounded to float. A node's parent must be -1 or an
// earlier node; on a bad parent the routine throws std::runtime_error and `out` keeps the matrices
// computed so far. `out` is cleared and reused, so its capacity carries over between frames.
namespace varn::scene {

using Matrix4 = std::array<float, 16>;

// a × b (row vectors: a applies first) with double products and sums, each element rounded once.
Matrix4 multiply_rounded(Matrix4 const& a, Matrix4 const& b) noexcept;

// Scenery: a root node's parent is `root`. Bad parent: "Scene model parent must precede child".
void compute_scene_model_transforms(std::vector<Matrix4>& out, std::span<ModelContainer::Node const> nodes,
                                    Matrix4 const& root);
std::vector<Matrix4> scene_model_transforms(std::span<ModelContainer::Node const> nodes, Matrix4 const& root);

// An actor posed by a presented pose list: local = the node's 16.16 pose / 65536, a root's parent is
// the identity; the shown flags are not read. Poses or flags not one per node throw "Scene actor
// presentation must match its loaded hierarchy"; a bad parent "Scene actor parent must precede child".
void compute_scene_actor_transforms(std::vector<Matrix4>& out, std::span<ModelContainer::Node const> nodes,
                                    std::span<Pose const> poses, std::span<std::uint8_t const> shown);

// A car: a root's parent is the presentation's pose; wheels are steered and spun by its angles and,
// at detail 2..4, the body node is turned by its visual angles. A detail above 4 throws "Invalid local
// car detail"; a bad parent "Car model parent must precede child".
void compute_car_model_transforms(std::vector<Matrix4>& out, std::span<ModelContainer::Node const> nodes,
                                  CarPresentation const& car, std::uint32_t detail);
std::vector<Matrix4> car_model_transforms(std::span<ModelContainer::Node const> nodes,
                                          CarPresentation const& car, std::uint32_t detail);

} // namespace varn::scene
