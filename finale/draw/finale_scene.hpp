#pragma once

#include "data/model_container.hpp"
#include "finale/run/finale_content.hpp"
#include "finale/run/finale_run.hpp"
#include "gpu/frame.hpp"
#include "gpu/release.hpp"
#include "scene/draw/resident_mesh.hpp"
#include "scene/draw/track_scene.hpp"
#include "scene/terrain/model_textures.hpp"
#include "scene/view/player_view.hpp"
#include "track/horizon.hpp"
#include "track/lighting.hpp"
#include "track/track_scene_content.hpp"

#include <SDL3/SDL_gpu.h>
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

namespace varn::gpu {
class Renderer;
}

namespace varn::scene {

// One finale model made resident: its GPU textures (with the mip flag the cache returns) and one
// resident mesh per model mesh. The model is borrowed from the finale content.
struct FinaleMesh {
    ModelContainer const* model = nullptr;
    std::vector<std::shared_ptr<SDL_GPUTexture>> textures;
    std::vector<bool> texture_flags; // mipmapped
    std::vector<ResidentMesh> meshes;
};

// What the last composed finale frame drew, for the trace.
struct FinaleDrawStatistics {
    std::uint32_t pace_car_triangles = 0;
    std::uint32_t transporter_triangles = 0;
    std::array<std::uint32_t, 3> team_triangles{}; // transporter places 1..3
    std::uint32_t credit_glyphs = 0;

    friend bool operator==(FinaleDrawStatistics const&, FinaleDrawStatistics const&) = default;
};

// The model's textures and meshes through the two caches. Throws what the caches throw.
FinaleMesh build_finale_mesh(ModelTextures& textures, ModelMeshes& meshes, ModelContainer const& model);

// Appends one model instance per drawn node (its first mesh) and one world draw per texture range,
// all seen through one world projection of `view`; returns the source triangles drawn. Throws
// std::runtime_error "Too many world projections", "Finale exceeds GPU instance capacity", "Finale
// exceeds source triangle count capacity", std::out_of_range for a mesh, node transform or texture
// outside its list; what was appended before stays.
std::uint32_t draw_finale_mesh(gpu::Frame& frame, FinaleMesh const& mesh,
                               std::span<std::array<float, 16> const> nodes, PlayerView const& view,
                               Lighting const& lighting);

// The pose of the car riding in transporter place `rank` 0..2: the transporter's orientation at a
// built-in point of its deck. Throws std::runtime_error "Finale transporter attachment requires
// rank0..2" above 2.
std::array<float, 16> finale_transporter_slot(std::array<float, 16> const& transporter, std::uint32_t rank);

// The drawable side of the championship finale: the finale circuit's track scene, the pace car, the
// transporter, the eight team cars and the two credit font textures. Both contents must outlive it;
// it must go before the renderer. Main thread only.
class FinaleScene {
  public:
    // Builds every GPU resource; `font_directory` empty takes the upgraded caption fonts of the UI
    // artwork at detail 4. Throws std::runtime_error "Championship finale requires the finale circuit and
    // original language0..4", "Create finale credit font texture: <SDL error>", the Mega font loader's
    // and the uploads' and track scene's errors; nothing built stays.
    static std::unique_ptr<FinaleScene> create(gpu::Renderer& renderer, TrackSceneContent const& content,
                                               race::FinaleContent const& finale_content,
                                               std::uint32_t language,
                                               std::filesystem::path const& font_directory);
    ~FinaleScene();
    FinaleScene(FinaleScene const&) = delete;
    FinaleScene& operator=(FinaleScene const&) = delete;

    // Fills `frame` afresh with one blended finale step: the scene from the snapshot's camera, the
    // pace car, the transporter with its three team cars, optionally mirrored, then the credit page
    // (never mirrored) as overlay draws on the 640x480 layout. Throws std::runtime_error "Championship
    // finale requires a drawable viewport", "Championship finale team is outside0..7", "Championship
    // credits exceed native frame capacity", "Overlay start exceeds frame draws" and what the scene
    // drawing and draw_finale_mesh throw; the frame must not be shown then.
    void compose_frame(gpu::Frame& frame, race::FinaleRunSnapshot const& snapshot,
                       std::span<std::uint8_t const> flag_variants, HorizonPresentation const& horizon,
                       std::uint32_t width, std::uint32_t height, bool mirror_horizontal,
                       bool mirror_vertical);

    FinaleDrawStatistics const& draw_statistics() const noexcept { return statistics_; }
    bool mega_fonts() const noexcept { return mega_fonts_; }
    SDL_GPUTexture* credit_texture(std::size_t font) const { return credit_textures_.at(font).get(); }

  private:
    FinaleScene(gpu::Renderer& renderer, TrackSceneContent const& content,
                race::FinaleContent const& finale_content);
    void draw_credits(gpu::Frame& frame, race::FinaleRunSnapshot const& snapshot, float width, float height);

    TrackSceneContent const* content_;
    race::FinaleContent const* finale_content_;
    TrackScene track_scene_;
    FinaleMesh pace_car_mesh_;
    FinaleMesh transporter_mesh_;
    std::vector<FinaleMesh> team_meshes_;
    std::array<gpu::TexturePtr, 2> credit_textures_;
    bool mega_fonts_ = false;
    FinaleDrawStatistics statistics_;
};

} // namespace varn::scene
