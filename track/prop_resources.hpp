#pragma once

#include "data/model_container.hpp"
#include "data/source_random.hpp"
#include "data/terrain.hpp"

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace varn::scene {

// Trackside prop family kinds and how many instances each keeps.
enum class PropKind : std::uint32_t { cones = 0, posts = 1, signs = 2, flags = 3 };

// One family of trackside props read from its model container: the node list turned into a table
// of prop actors, and one instance per top-level actor. Empty for an empty container.
struct PropResources {
    static constexpr std::uint32_t no_actor = 0xFFFFFFFF;

    // An empty family.
    PropResources() = default;
    // Reads the family of `kind` 0..3 (cones, posts, signs, flags) from its container bytes; throws
    // std::runtime_error "Props: ..." on bad data.
    PropResources(std::span<std::uint8_t const> bytes, std::uint32_t kind);

    // The actor table in the place of the model's nodes: parent -1 for a root, else an actor index.
    std::vector<ModelContainer::Node> actors;
    std::vector<ModelContainer::Mesh> meshes;
    std::vector<ModelContainer::Texture> textures;
    bool trailing_zero = false;
    // The per-node meshes that the static model reader prepared.
    Terrain prepared;
    // Per node of the container, the actor that stands for it (its variants are that actor's), or
    // `no_actor` for a node left out of the table; empty means every node is its own actor.
    std::vector<std::uint32_t> node_actors;
    // Per instance: the actor index of its root, then that of its flag cloth or `no_actor`.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> instances;
};

// Animates the flag cloths of a flags family by switching between three meshes every four steps.
// Main thread only.
class FlagAnimation {
  public:
    // Draws one value from `random` per flag instance, in instance order, for its first mesh
    // variant. Throws std::runtime_error "Flag animation requires the original three mesh variants"
    // for a cloth that does not exist or has fewer than three mesh references (before drawing).
    FlagAnimation(PropResources const& flags, SourceRandom& random);

    // One 40 ms step.
    void step();

    // One byte per actor of the flags family: the mesh variant 0..2 to show.
    std::span<std::uint8_t const> node_variants() const noexcept { return node_variants_; }
    std::size_t flag_count() const noexcept { return flags_.size(); }
    // The variant of the first flag, 0 without flags.
    std::uint8_t first_variant() const noexcept { return flags_.empty() ? 0 : flags_.front().variant; }
    std::uint64_t step_count() const noexcept { return step_count_; }

  private:
    struct Flag {
        std::uint32_t cloth = PropResources::no_actor;
        std::uint8_t variant = 0;
        std::uint8_t hold = 0;
    };

    std::vector<Flag> flags_;
    std::vector<std::uint8_t> node_variants_;
    std::uint64_t step_count_ = 0;
};

// On track 9, the garage model (exactly the textures "GARG01" and "GARG02", in that order) gets every
// mesh named "GARCON_1" re-centred vertically; any other model or track comes back unchanged.
ModelContainer center_garage_door(ModelContainer model, std::uint32_t track);

} // namespace varn::scene
