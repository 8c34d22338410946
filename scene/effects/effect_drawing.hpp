#pragma once

#include "gpu/frame.hpp"
#include "scene/effects/effect_textures.hpp"
#include "scene/effects/engine_effects.hpp"
#include "scene/effects/skid_marks.hpp"
#include "scene/effects/surface_effects.hpp"
#include "scene/effects/weather.hpp"
#include "scene/view/camera_view.hpp"
#include "scene/view/scene_vertex.hpp"

#include <array>
#include <cstdint>
#include <span>

// The effects drawn into one viewport of a frame. Every routine checks the view first (as
// CameraView::validate throws) and checks each record before it appends it, so a failing record
// leaves the ones before it drawn.
namespace varn::scene {

// The draw states of the effects; also given to the renderer before a race, so that their
// pipelines are made behind the loading screen rather than when an effect first shows.
gpu::TextureBinding sprite_state(SDL_GPUTexture* texture, std::uint8_t indexed, bool additive);
gpu::TextureBinding skid_mark_state();
gpu::TextureBinding world_line_state(); // weather streaks and sparks
gpu::TextureBinding lightning_state();
gpu::TextureBinding lens_flare_state(SDL_GPUTexture* texture, std::uint8_t webp);

// The most sprites of glow, surface and engine effects queued in one draw of a viewport.
inline constexpr std::uint32_t sprite_queue_limit = 127;

// The four corners of a camera-facing sprite with its own brightness and alpha; drawn as the
// triangles (0, 3, 2) and (0, 1, 3).
std::array<SceneVertex, 4> sprite_quad(WeatherSprite const& sprite, WeatherCamera const& camera);

// The corners of a surface or engine sprite under its flags: 2 takes its brightness and alpha, 6
// (added light) its alpha as grey at full alpha. Throws std::runtime_error "Surface sprite requires
// its original497070 Flags2/6" for other flags.
std::array<SceneVertex, 4> flagged_sprite_quad(SurfaceSprite const& sprite, std::uint8_t flags,
                                               WeatherCamera const& camera);

// Whether a sprite is drawn: everything more than 2 units from the camera on the ground plane, and
// nearer ones only when small.
bool sprite_kept(Q16Vector const& position, Q16Vector const& lower, Q16Vector const& upper,
                 WeatherCamera const& camera);

// Draws `count` sprites as one whole batch when they fit into the queue after `position`, and
// returns the new queue position (culled sprites count too). Throws std::runtime_error "Surface
// effects require the source bounded sprite queue" for a position above 127 and "Surface sprite batch
// requires original Flags2/6".
std::uint32_t draw_sprite_batch(gpu::Frame& frame, CameraView const& view, SDL_GPUTexture* texture,
                                SurfaceSprite const* sprites, std::size_t count, std::uint8_t flags,
                                std::uint32_t position, std::uint8_t indexed);

// One surface group with the texture its id names. Throws as draw_sprite_batch and "Surface batch
// requires an original texture".
std::uint32_t draw_surface_group(SurfaceTextures const& textures, gpu::Frame& frame, CameraView const& view,
                                 SurfaceGroup const& group, std::uint32_t position);

// The exhaust sprites shown in the viewport mask. Throws std::runtime_error "Engine effects require
// original BANG2 sprites, view masks and hardware Flags6" besides draw_sprite_batch's errors.
std::uint32_t draw_engine_sprites(EngineTexture const& texture, gpu::Frame& frame, CameraView const& view,
                                  EnginePresentation const& engine, std::uint32_t position,
                                  std::uint8_t viewport_mask);

// Snow and animals, not bounded by the queue. Throws std::runtime_error "Weather sprite requires its
// original texture index".
void draw_weather_sprites(WeatherTextures const& textures, gpu::Frame& frame, CameraView const& view,
                          WeatherPresentation const& weather);

// Rain, one line per streak fading out toward the particle.
void draw_weather_streaks(gpu::Frame& frame, CameraView const& view, WeatherPresentation const& weather);

// The white lightning flash over the whole viewport; nothing when the flash is 0.
void draw_lightning_flash(gpu::Frame& frame, CameraView const& view, WeatherPresentation const& weather);

// The marks with a sector, of the viewport mask, in the visible sectors (all when none are given).
void draw_skid_marks(gpu::Frame& frame, CameraView const& view, std::span<SkidMarkQuad const> quads,
                     std::span<std::uint16_t const> visible_sectors, std::uint8_t viewport_mask);

// The sun's flare, drawn in the overlay pass over the finished scene. Throws as project_lens_flare
// and std::runtime_error "Overlay start exceeds frame draws".
void draw_sun_lens(LensTextures const& textures, gpu::Frame& frame, CameraView const& view, unsigned track);

} // namespace varn::scene
