/*
 * Loads the finale's vehicles, credit text and two fonts from the game archives, and can swap two
 * of the vehicles for upgraded models. load_finale_content parses the archive model first, because
 * an upgrade is judged against it. replace_finale_vehicle then loads a candidate, passes it
 * through check_replacement and only afterwards moves its parts in, so a refused candidate costs a
 * log line and leaves the archive model in use. Errors from the archives themselves are not caught
 * here and end the load.
 */
#include "finale/run/finale_content.hpp"

#include "data/bfp_archive.hpp"
#include "data/glb_model.hpp"
#include "data/image_decode.hpp"
#include "data/kr3d.hpp"
#include "data/utf8_path.hpp"

#include <iostream>
#include <stdexcept>
#include <string>

namespace varn::race {
namespace {

// One message serves every comparison, so the log shows that a model was refused but not which
// check refused it.
void require_same(bool same)
{
    if (!same) {
        throw std::runtime_error(
            "Finale replacement must retain original actors, pivots, variants and material slots");
    }
}

// The upgraded model must keep the game's structure, checked in this order.
void check_replacement(ModelContainer const& original, ModelContainer const& candidate)
{
    // Equal counts come first because the loops below use one subscript for both models, bounded
    // by the original's size.
    require_same(candidate.textures.size() == original.textures.size() &&
                 candidate.nodes.size() == original.nodes.size());
    for (std::size_t n = 0; n < original.nodes.size(); ++n) {
        ModelContainer::Node const& a = original.nodes[n];
        ModelContainer::Node const& b = candidate.nodes[n];
        require_same(a.parent == b.parent && a.id_flags == b.id_flags && a.variants == b.variants);
    }
    require_same(candidate.meshes.size() == original.meshes.size());
    for (std::size_t m = 0; m < original.meshes.size(); ++m) {
        require_same(candidate.meshes[m].name == original.meshes[m].name);
    }
    for (std::size_t t = 0; t < original.textures.size(); ++t) {
        require_same(candidate.textures[t].name == original.textures[t].name);
    }
    // Matrix elements are compared exactly, with no tolerance: 0.5 against 0.50001 refuses the
    // model.
    for (std::size_t n = 0; n < original.nodes.size(); ++n) {
        for (std::size_t i = 0; i < 16; ++i) {
            require_same(candidate.nodes[n].matrix[i] == original.nodes[n].matrix[i]);
        }
    }
    for (ModelContainer::Mesh const& mesh : candidate.meshes) {
        require_same(!mesh.faces.empty());
    }
    // The decoded image is discarded. The call is made for its exception, so a texture that cannot
    // be decoded refuses the model before the vehicle is touched.
    for (ModelContainer::Texture const& texture : candidate.textures) {
        (void)decode_model_texture(texture, {});
    }
}

// Returns a copy, because the archive it reads from is a local of load_finale_content and the
// content outlives it.
std::vector<std::uint8_t> member_bytes(BfpArchive const& archive, std::size_t index)
{
    std::span<std::uint8_t const> const bytes = archive.member(index).bytes();
    return {bytes.begin(), bytes.end()};
}

} // namespace

void replace_finale_vehicle(std::filesystem::path const& mega_root, ModelContainer& vehicle,
                            std::string_view stem)
{
    std::filesystem::path const path = mega_root / "finale" / utf8_path(std::string(stem) + ".glb");
    std::error_code error;
    // This overload reports through `error` instead of throwing. A failed query also returns
    // false, so such a path is treated as an absent file and nothing is logged.
    if (!std::filesystem::exists(path, error)) {
        return;
    }
    try {
        ModelContainer candidate = load_glb_model(path);
        check_replacement(vehicle, candidate);
        vehicle.nodes = std::move(candidate.nodes);
        vehicle.meshes = std::move(candidate.meshes);
        vehicle.textures = std::move(candidate.textures);
        vehicle.trailing_zero = candidate.trailing_zero;
        std::clog << "Mega finale: " << stem << ' ' << display_path(path) << '\n';
    } catch (std::exception const& refused) {
        std::clog << "Mega finale unavailable: " << display_path(path) << ": " << refused.what()
                  << "; using original vehicle\n";
    }
}

FinaleContent load_finale_content(AssetStore const& assets, std::filesystem::path const& mega_root)
{
    FinaleContent content;
    BfpArchive const archive = assets.archive("data/champfin.bfp");
    content.pace_car = parse_kr3d(archive.member(0).bytes());
    content.transporter = parse_kr3d(archive.member(1).bytes());
    if (!mega_root.empty()) {
        replace_finale_vehicle(mega_root, content.pace_car, "pace-car");
        replace_finale_vehicle(mega_root, content.transporter, "transporter");
    }
    // Team cars come straight from the archive; no replacement is tried for them, even with a mega
    // root.
    for (std::size_t team = 0; team < content.team_cars.size(); ++team) {
        content.team_cars[team] = parse_kr3d(archive.member(2 + team).bytes());
    }
    content.credit_text = member_bytes(archive, 10);
    BfpArchive const images = assets.archive("data/image640.bfp");
    content.heading_font = frontend::Font(images.member(23).bytes());
    content.body_font = frontend::Font(images.member(24).bytes());
    return content;
}

} // namespace varn::race
