/*
 * Builds the five role models of one car's cockpit and shares the last two between cars through a
 * cache. The constructor parses each role from the archive unless the cache has it, then tries a
 * GLB replacement, and last stores the finished shared roles. That order matters: the structure
 * check needs the parsed original, and the cache must hold the result after any replacement, so
 * that a hit can skip both earlier stages.
 */
#include "track/cockpit_content.hpp"

#include "data/glb_model.hpp"
#include "data/image_decode.hpp"
#include "data/kr3d.hpp"
#include "data/utf8_path.hpp"

#include <algorithm>
#include <iostream>
#include <stdexcept>
#include <string>

namespace varn::scene {
namespace {

namespace fs = std::filesystem;

// Indexed by car identity in parallel with car_folders, so a change to one needs the same change
// in the other.
constexpr std::array<std::string_view, 11> archives{"data/honddasx.bfp",
                                                    "data/audidasx.bfp",
                                                    "data/vectdasx.bfp",
                                                    "data/volvdasx.bfp",
                                                    "data/forddasx.bfp",
                                                    "data/nissdasx.bfp",
                                                    "data/p406dasx.bfp",
                                                    "data/rendasx.bfp",
                                                    "",
                                                    "data/flexdasx.bfp",
                                                    ""};

constexpr std::array<std::string_view, 11> car_folders{
    "honda", "audi", "vectra", "volvo", "ford", "nissan", "peugeot", "renault", "", "flexmobile", ""};

constexpr std::array<std::string_view, 3> car_files{"left-hand.glb", "right-hand.glb", "dashboard.glb"};

constexpr char const* retain_message =
    "Mega cockpit must retain original nodes, pivots, mesh names and texture bindings";

void require(bool ok)
{
    if (!ok) {
        throw std::runtime_error(retain_message);
    }
}

// Counts are compared before the loops index both models by the same position, so a shorter
// upgrade is refused instead of read past its end.
void check_role(ModelContainer const& original, ModelContainer const& upgraded)
{
    require(upgraded.textures.size() == original.textures.size() &&
            upgraded.nodes.size() == original.nodes.size());
    for (std::size_t i = 0; i < original.nodes.size(); ++i) {
        ModelContainer::Node const& a = original.nodes[i];
        ModelContainer::Node const& b = upgraded.nodes[i];
        require(a.parent == b.parent && a.id_flags == b.id_flags && a.variants == b.variants);
    }
    require(upgraded.meshes.size() == original.meshes.size());
    for (std::size_t i = 0; i < original.meshes.size(); ++i) {
        require(upgraded.meshes[i].name == original.meshes[i].name);
    }
    for (std::size_t i = 0; i < original.textures.size(); ++i) {
        require(upgraded.textures[i].name == original.textures[i].name);
    }
    for (std::size_t i = 0; i < original.nodes.size(); ++i) {
        // Exact comparison without tolerance: a pivot that differs only in its last bit is
        // refused.
        for (std::size_t e = 0; e < 16; ++e) {
            require(upgraded.nodes[i].matrix[e] == original.nodes[i].matrix[e]);
        }
    }
    for (ModelContainer::Mesh const& mesh : upgraded.meshes) {
        require(!mesh.faces.empty());
    }
}

// Replaces role only after the load, the structure check and the texture decodes succeed, so a
// refusal leaves the original whole. A missing file returns without a log line. Filesystem errors
// derive from std::runtime_error and are caught too; other exception types pass to the caller.
void try_mega_role(ModelContainer& role, unsigned car, std::size_t index, fs::path const& path)
{
    try {
        if (!fs::exists(fs::status(path))) {
            return;
        }
        ModelContainer upgraded = load_glb_model(path);
        check_role(role, upgraded);
        // The decoded pixels are dropped; the pass is here so that a decoding error surfaces while
        // the original can still be kept.
        for (ModelContainer::Texture const& texture : upgraded.textures) {
            decode_model_texture(texture, {});
        }
        role = std::move(upgraded);
        std::clog << "Mega cockpit: car" << car << " role" << index << ' ' << display_path(path) << '\n';
    } catch (std::runtime_error const& refused) {
        std::clog << "Mega cockpit unavailable: " << display_path(path) << ": " << refused.what()
                  << "; using original role\n";
    }
}

} // namespace

std::string_view cockpit_archive_path(unsigned car)
{
    if (car >= archives.size()) {
        throw std::runtime_error("Cockpit requires original car0..10");
    }
    return archives[car];
}

// Compares the full source bytes; the four-iterator std::equal also fails on different lengths.
// The pointer goes into entries, so a later store may invalidate it, and the constructor copies
// the model at once.
CockpitRoleEntry const* CockpitRoleCache::find(std::uint64_t role, fs::path const& mega_path,
                                               std::span<std::uint8_t const> source) const
{
    for (CockpitRoleEntry const& entry : entries) {
        if (entry.role == role && entry.mega_path == mega_path &&
            std::equal(entry.source.begin(), entry.source.end(), source.begin(), source.end())) {
            return &entry;
        }
    }
    return nullptr;
}

void CockpitRoleCache::store(std::uint64_t role, std::span<std::uint8_t const> source,
                             fs::path const& mega_path, ModelContainer const& model)
{
    // The entry owns a copy of the bytes, so it does not depend on the caller's span. Duplicates
    // are not checked: the constructor stores only after a miss.
    entries.push_back({role, {source.begin(), source.end()}, mega_path, model});
}

CockpitContent::CockpitContent() : cache(std::make_shared<CockpitRoleCache>()) {}

CockpitContent::CockpitContent(AssetStore const& store, unsigned car, fs::path const& mega_root,
                               std::shared_ptr<CockpitRoleCache> shared)
{
    // Comes first because its range check also guards the car_folders index below.
    std::string_view const archive_path = cockpit_archive_path(car);
    cache = shared ? std::move(shared) : std::make_shared<CockpitRoleCache>();
    if (archive_path.empty()) {
        return;
    }
    BfpArchive const archive = store.archive(archive_path);
    std::array<fs::path, cockpit_role_count> shared_paths{};
    if (!mega_root.empty()) {
        shared_paths[3] = mega_root / "cockpit" / "shared" / "wiper.glb";
        shared_paths[4] = mega_root / "cockpit" / "shared" / "wheel.glb";
    }
    std::array<std::span<std::uint8_t const>, cockpit_role_count> sources{};
    std::array<bool, cockpit_role_count> cached{};
    for (std::size_t i = 0; i < cockpit_role_count; ++i) {
        sources[i] = archive.member(i).bytes();
        if (i >= 3) {
            // The path is part of the key, so a model made without a Mega root is not taken for
            // one made with it.
            if (CockpitRoleEntry const* entry = cache->find(i, shared_paths[i], sources[i])) {
                roles[i] = entry->model;
                cached[i] = true;
                continue;
            }
        }
        roles[i] = parse_kr3d(sources[i]);
    }
    if (!mega_root.empty()) {
        fs::path const folder = mega_root / "cockpit" / utf8_path(car_folders[car]);
        for (std::size_t i = 0; i < cockpit_role_count; ++i) {
            if (cached[i]) {
                continue;
            }
            fs::path const candidate = i < 3 ? folder / utf8_path(car_files[i]) : shared_paths[i];
            try_mega_role(roles[i], car, i, candidate);
        }
    }
    // A refused upgrade stores the original under the same key, so the next cockpit with that key
    // neither retries nor logs it.
    for (std::size_t i = 3; i < cockpit_role_count; ++i) {
        if (!cached[i]) {
            cache->store(i, sources[i], shared_paths[i], roles[i]);
        }
    }
}

} // namespace varn::scene
