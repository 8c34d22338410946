/*
 * Loads the three detail models of one car from the car archive and can replace the most detailed
 * one with a GLB file. The archive is read in sequence up to the car's members. A replacement must
 * then match the game's model in structure and, apart from small wheel shifts, in transforms. A
 * replacement that fails with a runtime error is logged and the game's model stays, while errors
 * in the archive itself reach the caller.
 */
#include "track/car_model_set.hpp"

#include "data/bfp_archive.hpp"
#include "data/glb_model.hpp"
#include "data/image_decode.hpp"
#include "data/kr3d.hpp"
#include "data/utf8_path.hpp"
#include "track/model_node_kind.hpp"

#include <cmath>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace varn::scene {
namespace {

// The first of three consecutive archive members, by car id. Car 10 sits between cars 2 and 3: its
// members are 10 to 12, after 7 to 9 and before 13 to 15.
constexpr std::array<std::size_t, 11> first_members{1, 4, 7, 13, 16, 19, 22, 25, 28, 31, 10};

// Largest accepted outward wheel shift: 0.1 and one 16.16 unit.
constexpr float max_wheel_outset = 0.10001526f;

void require_structure(bool ok)
{
    if (!ok) {
        throw std::runtime_error("Mega model must retain original structure and transforms except bounded "
                                 "symmetric wheel outsets");
    }
}

// Compares the counts first, which keeps the loops here and in require_transforms within both
// models. Vertices and faces are not compared, so an upgrade may have more of them.
bool same_structure(ModelContainer const& upgraded, ModelContainer const& game)
{
    if (upgraded.textures.size() != game.textures.size() || upgraded.nodes.size() != game.nodes.size() ||
        upgraded.meshes.size() != game.meshes.size()) {
        return false;
    }
    for (std::size_t i = 0; i < game.nodes.size(); ++i) {
        auto const& u = upgraded.nodes[i];
        auto const& g = game.nodes[i];
        if (u.parent != g.parent || u.id_flags != g.id_flags || u.variants != g.variants) {
            return false;
        }
    }
    for (std::size_t i = 0; i < game.meshes.size(); ++i) {
        if (upgraded.meshes[i].name != game.meshes[i].name) {
            return false;
        }
    }
    for (std::size_t i = 0; i < game.textures.size(); ++i) {
        if (upgraded.textures[i].name != game.textures[i].name) {
            return false;
        }
    }
    return true;
}

// The default except of 16 leaves out no element. Writing !(a == b) makes a NaN count as a
// difference.
bool same_matrix(std::array<float, 16> const& a, std::array<float, 16> const& b, std::size_t except = 16)
{
    for (std::size_t i = 0; i < 16; ++i) {
        if (i != except && !(a[i] == b[i])) {
            return false;
        }
    }
    return true;
}

// Elements 12 to 14, the translation, are left unchecked and may hold any value.
bool rotation_free(std::array<float, 16> const& m)
{
    for (std::size_t i : {0, 5, 10, 15}) {
        if (!(m[i] == 1.0f)) {
            return false;
        }
    }
    for (std::size_t i : {1, 2, 3, 4, 6, 7, 8, 9, 11}) {
        if (!(m[i] == 0.0f)) {
            return false;
        }
    }
    return true;
}

// What is remembered of a wheel for the pair checks: how often it was seen, the game's element 14
// and the outward shift.
struct Wheel {
    int count = 0;
    float g = 0.0f;
    float outset = 0.0f;
};

// Every node keeps its matrix exactly, except that wheels may move outward along their axle, by
// the same bounded amount on both wheels of an axle pair.
void require_transforms(ModelContainer const& upgraded, ModelContainer const& game)
{
    std::array<Wheel, 5> wheels{};
    bool any_outset = false;
    for (std::size_t i = 0; i < game.nodes.size(); ++i) {
        auto const& um = upgraded.nodes[i].matrix;
        auto const& gm = game.nodes[i].matrix;
        std::uint32_t const identity = node_kind(game.nodes[i]);
        if (!car_node::is_wheel(identity)) {
            require_structure(same_matrix(um, gm));
            continue;
        }
        float const g = gm[14];
        // The sign makes a shift away from the centre positive on both sides: from -0.80 to -0.85
        // is -0.05 * -1 = 0.05.
        float const outset = (um[14] - g) * (g > 0.0f ? 1.0f : -1.0f);
        Wheel& wheel = wheels[identity];
        ++wheel.count;
        wheel.g = g;
        wheel.outset = outset;
        if (outset == 0.0f) {
            require_structure(same_matrix(um, gm));
            continue;
        }
        // A shifted wheel must have no rotation or scale, so that element 14 alone moves it along
        // the axle. A NaN shift is not equal to 0 and therefore gets here, where isfinite refuses
        // it.
        require_structure(rotation_free(gm) && g != 0.0f && std::isfinite(outset) && outset > 0.0f &&
                          outset <= max_wheel_outset && same_matrix(um, gm, 14));
        any_outset = true;
    }
    // The pair checks matter only for shifted wheels; without a shift, a model with missing or
    // repeated wheels still passes.
    if (!any_outset) {
        return;
    }
    // Each slot holds only the last node of its identity, so a repeated wheel would hide the
    // values of an earlier one.
    for (std::size_t id = 1; id <= 4; ++id) {
        require_structure(wheels[id].count == 1);
    }
    // Wheels 1 and 2, and 3 and 4, must lie on opposite sides of the centre, which a negative
    // product shows.
    require_structure(wheels[1].g * wheels[2].g < 0.0f && wheels[3].g * wheels[4].g < 0.0f);
    require_structure(std::fabs(wheels[1].outset - wheels[2].outset) <= 1e-6f &&
                      std::fabs(wheels[3].outset - wheels[4].outset) <= 1e-6f);
}

// Returns the upgraded model to use at level 0, or nothing when there is no file.
std::optional<ModelContainer> checked_upgrade(std::filesystem::path const& path, ModelContainer const& game)
{
    if (!std::filesystem::exists(path)) {
        return std::nullopt;
    }
    ModelContainer upgraded = load_glb_model(path);
    // Must come before require_transforms, which indexes the upgraded nodes by the game's node
    // count.
    require_structure(same_structure(upgraded, game));
    require_transforms(upgraded, game);
    // The decoded images are discarded; decoding here lets a bad texture raise its error while the
    // game's model is still in place.
    for (auto const& texture : upgraded.textures) {
        decode_model_texture(texture, {});
    }
    return upgraded;
}

} // namespace

std::array<std::size_t, 3> car_archive_members(unsigned car_id)
{
    if (car_id > 10) {
        throw std::runtime_error("Original car ID must be within 0..10");
    }
    std::size_t const first = first_members[car_id];
    return {first, first + 1, first + 2};
}

CarModelSet load_car_model_set(AssetStore const& store, unsigned car_id,
                               std::filesystem::path const& mega_root)
{
    CarModelSet set;
    set.members = car_archive_members(car_id);
    set.car_id = car_id;

    BfpCursor cursor(store.archive("data/allcars.bfp"));
    // The cursor only moves forward, so the members before the triple are stepped over one by one;
    // even car 0 skips member 0.
    for (std::size_t i = 0; i < set.members[0]; ++i) {
        if (!cursor.skip()) {
            throw std::runtime_error("Car archive ended before the selected model triple");
        }
    }
    for (auto& model : set.models) {
        std::optional<BfpMember> const member = cursor.next();
        if (!member) {
            throw std::runtime_error("Car archive ended inside the selected model triple");
        }
        model = parse_kr3d(member->bytes());
    }
    // An empty root turns upgrades off.
    if (mega_root.empty()) {
        return set;
    }

    std::filesystem::path const path = mega_root / utf8_path("car-" + std::to_string(car_id) + ".glb");
    // models[0] is replaced only after all checks have passed, so an error caught below leaves the
    // game's model intact. Exceptions not derived from std::runtime_error still leave the
    // function.
    try {
        std::optional<ModelContainer> upgraded = checked_upgrade(path, set.models[0]);
        if (!upgraded) {
            return set;
        }
        // Counted before the move below, which takes the meshes out of upgraded.
        std::size_t vertices = 0;
        std::size_t triangles = 0;
        for (auto const& mesh : upgraded->meshes) {
            vertices += mesh.vertices.size();
            triangles += mesh.faces.size();
        }
        set.models[0] = std::move(*upgraded);
        std::clog << "Mega model: " << display_path(path) << " (" << vertices << " vertices, " << triangles
                  << " triangles)\n";
    } catch (std::runtime_error const& error) {
        std::clog << "Mega model unavailable: " << display_path(path) << ": " << error.what()
                  << "; using original highest detail\n";
    }
    return set;
}

} // namespace varn::scene
