/*
 * Turns effect records into triangles, lines and screen quads in a gpu::Frame for one camera view.
 * Sprites pass sprite_kept, which drops large ones close to the camera, then quad_corners, which
 * spans them along the camera's axes, and add_sprite. The surface and engine functions take a
 * position in a bounded sprite queue and return the new one, to be handed to the next call;
 * weather sprites, streaks and skid marks are not counted. Lightning and lens flares are drawn as
 * quads in screen coordinates.
 */
#include "scene/effects/effect_drawing.hpp"

#include "data/fixed_point_float.hpp"
#include "scene/effects/effect_math.hpp"
#include "scene/view/lens_flare.hpp"

#include <stdexcept>
#include <vector>

namespace varn::scene {

namespace {

char const* const queue_error = "Surface effects require the source bounded sprite queue";

// The view's projection, refused as CameraView::validate refuses it.
gpu::WorldProjection checked_projection(CameraView const& view)
{
    view.validate();
    return view.world_projection();
}

// A 16.16 product cut to its low 32 bits, so a large result wraps instead of overflowing: 0x18000
// x 0x20000 (1.5 x 2) gives 0x30000.
std::int32_t low_product(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(a) * b >> 16) &
                                     0xffffffffu);
}

// Component 1 of lower and upper runs along camera.first and sets u; component 0 runs along
// camera.second and sets v, with v = 0 at the upper edge. Component 2 is not read.
std::array<SceneVertex, 4> quad_corners(Q16Vector const& position, Q16Vector const& lower,
                                        Q16Vector const& upper, std::uint32_t colour,
                                        WeatherCamera const& camera)
{
    auto corner = [&](std::int32_t a, std::int32_t b, float u, float v) {
        std::array<float, 3> xyz{};
        for (std::size_t i = 0; i < 3; ++i) {
            std::int32_t const offset =
                wrap_add(low_product(a, camera.first[i]), low_product(b, camera.second[i]));
            // The two parts are converted separately and added as floats, so this sum cannot wrap
            // at 32 bits as a fixed-point one could.
            xyz[i] = q16_to_float(offset) + q16_to_float(position[i]);
        }
        return SceneVertex{xyz[0], xyz[1], xyz[2], colour, u, v};
    };
    return {corner(lower[1], lower[0], 0.0f, 1.0f), corner(lower[1], upper[0], 0.0f, 0.0f),
            corner(upper[1], lower[0], 1.0f, 1.0f), corner(upper[1], upper[0], 1.0f, 0.0f)};
}

std::uint32_t grey(std::uint8_t level, std::uint8_t alpha)
{
    return static_cast<std::uint32_t>(level) * 0x010101u | static_cast<std::uint32_t>(alpha) << 24;
}

void add_triangle(gpu::Frame& frame, SceneVertex const& a, SceneVertex const& b, SceneVertex const& c,
                  gpu::WorldProjection const& projection, gpu::TextureBinding const& binding)
{
    gpu::DynamicVertex const corners[3] = {a.dynamic(), b.dynamic(), c.dynamic()};
    frame.add_world_triangle(corners, projection, binding);
}

void add_sprite(gpu::Frame& frame, std::array<SceneVertex, 4> const& q,
                gpu::WorldProjection const& projection, gpu::TextureBinding const& binding)
{
    // The corners come row by row, not round the edge, so the triangles share the diagonal 0-3;
    // this order gives both the same winding.
    add_triangle(frame, q[0], q[3], q[2], projection, binding);
    add_triangle(frame, q[0], q[1], q[3], projection, binding);
}

Q16Vector to_q16(std::array<std::int32_t, 3> const& v)
{
    return v;
}

} // namespace

gpu::TextureBinding sprite_state(SDL_GPUTexture* texture, std::uint8_t indexed, bool additive)
{
    gpu::TextureBinding b;
    b.texture = texture;
    b.depth_test = 1;
    b.blend = 1;
    b.alpha_test = 1; // sampled
    b.clamp = 1;      // colour-keyed
    b.indexed_point = indexed;
    b.additive = additive ? 1 : 0;
    return b;
}

gpu::TextureBinding skid_mark_state()
{
    gpu::TextureBinding b;
    b.depth_test = 1;
    b.blend = 1;
    b.depth_write = 1;
    return b;
}

gpu::TextureBinding world_line_state()
{
    gpu::TextureBinding b = skid_mark_state();
    b.lines = 1;
    return b;
}

gpu::TextureBinding lightning_state()
{
    gpu::TextureBinding b;
    b.blend = 1;
    b.depth_write = 1;
    return b;
}

gpu::TextureBinding lens_flare_state(SDL_GPUTexture* texture, std::uint8_t webp)
{
    gpu::TextureBinding b;
    b.texture = texture;
    b.blend = 1;
    b.additive = 1;
    b.linear_filter = webp;      // upgraded images
    b.clamp = webp != 0 ? 0 : 1; // colour-keyed game images
    return b;
}

std::array<SceneVertex, 4> sprite_quad(WeatherSprite const& sprite, WeatherCamera const& camera)
{
    return quad_corners(sprite.position, sprite.lower, sprite.upper, grey(sprite.brightness, sprite.alpha),
                        camera);
}

std::array<SceneVertex, 4> flagged_sprite_quad(SurfaceSprite const& sprite, std::uint8_t flags,
                                               WeatherCamera const& camera)
{
    if (flags != 2 && flags != 6) {
        throw std::runtime_error("Surface sprite requires its original497070 Flags2/6");
    }
    // With flags 2 the sprite has a grey level and a separate alpha. With 6, the additive case,
    // alpha becomes the grey level at full opacity: alpha 128 gives 0xFF808080, and brightness is
    // not read.
    std::uint32_t const colour = flags == 2 ? grey(sprite.brightness, sprite.alpha) : grey(sprite.alpha, 255);
    return quad_corners(sprite.position, sprite.lower, sprite.upper, colour, camera);
}

bool sprite_kept(Q16Vector const& position, Q16Vector const& lower, Q16Vector const& upper,
                 WeatherCamera const& camera)
{
    std::int32_t const dx = wrap_sub(position[0], camera.position[0]);
    std::int32_t const dz = wrap_sub(position[2], camera.position[2]);
    // Squared distance in x and z; height plays no part. 0x3FFFF is just under 4.0 in 16.16, so a
    // sprite 2 units away is kept whatever its size.
    std::uint32_t const distance =
        static_cast<std::uint32_t>(low_product(dx, dx)) + static_cast<std::uint32_t>(low_product(dz, dz));
    if (distance > 0x3FFFFu) {
        return true;
    }
    std::uint32_t size = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        std::int32_t const extent = wrap_sub(upper[i], lower[i]);
        size += static_cast<std::uint32_t>(low_product(extent, extent));
    }
    // 0xA0000 is 10.0: close to the camera, extents of 2, 2 and 0 sum to 8 and are kept, while 3,
    // 3 and 0 sum to 18 and are dropped.
    return size <= 0xA0000u;
}

std::uint32_t draw_sprite_batch(gpu::Frame& frame, CameraView const& view, SDL_GPUTexture* texture,
                                SurfaceSprite const* sprites, std::size_t count, std::uint8_t flags,
                                std::uint32_t position, std::uint8_t indexed)
{
    if (position > sprite_queue_limit) {
        throw std::runtime_error(queue_error);
    }
    // A batch is taken whole or not at all: at position 100 there is room for 27 sprites, and 28
    // leave the position as it was with nothing drawn. The test comes before the flags check, so
    // an empty batch returns with any flags.
    if (sprites == nullptr || count == 0 || count >= 128u - position) {
        return position;
    }
    // Bit 4 may be set or clear and the rest must be exactly 2; bit 4 then selects additive
    // blending.
    if ((flags & ~4u) != 2u) {
        throw std::runtime_error("Surface sprite batch requires original Flags2/6");
    }
    gpu::WorldProjection const projection = checked_projection(view);
    WeatherCamera const camera = make_weather_camera(view);
    gpu::TextureBinding const binding = sprite_state(texture, indexed, (flags & 4u) != 0);
    for (std::size_t i = 0; i < count; ++i) {
        SurfaceSprite const& sprite = sprites[i];
        if (sprite_kept(sprite.position, sprite.lower, sprite.upper, camera)) {
            add_sprite(frame, flagged_sprite_quad(sprite, flags, camera), projection, binding);
        }
    }
    // Sprites dropped by sprite_kept count as well, so the position depends on the batch size and
    // not on the camera.
    return position + static_cast<std::uint32_t>(count);
}

std::uint32_t draw_surface_group(SurfaceTextures const& textures, gpu::Frame& frame, CameraView const& view,
                                 SurfaceGroup const& group, std::uint32_t position)
{
    if (position > sprite_queue_limit) {
        throw std::runtime_error(queue_error);
    }
    // The same room test as in draw_sprite_batch, made here first so that a group which will not
    // be drawn is not checked for its texture.
    if (group.sprites.empty() || group.sprites.size() >= 128u - position) {
        return position;
    }
    // The id packs the texture index in its low byte and the flags in the next: 0x0603 is texture
    // 3 with flags 6.
    std::uint32_t const image = group.id & 0xffu;
    if (image > 5) {
        throw std::runtime_error("Surface batch requires an original texture");
    }
    EffectTexture const& texture = textures.textures[image];
    return draw_sprite_batch(frame, view, texture.texture.get(), group.sprites.data(), group.sprites.size(),
                             static_cast<std::uint8_t>((group.id >> 8) & 0xffu), position, texture.indexed);
}

std::uint32_t draw_engine_sprites(EngineTexture const& texture, gpu::Frame& frame, CameraView const& view,
                                  EnginePresentation const& engine, std::uint32_t position,
                                  std::uint8_t viewport_mask)
{
    // view_masks runs parallel to sprites, one mask each, so the sizes must match before the loop
    // indexes both.
    if (engine.view_masks.size() != engine.sprites.size() || engine.sprite_flags != 6) {
        throw std::runtime_error(
            "Engine effects require original BANG2 sprites, view masks and hardware Flags6");
    }
    std::vector<EngineSprite> shown;
    for (std::size_t i = 0; i < engine.sprites.size(); ++i) {
        if ((engine.view_masks[i] & viewport_mask) != 0) {
            // Only sprites of this viewport are copied, so the others take no room in the queue.
            shown.push_back(engine.sprites[i]);
        }
    }
    return draw_sprite_batch(frame, view, texture.texture.texture.get(), shown.data(), shown.size(), 6,
                             position, texture.texture.indexed);
}

void draw_weather_sprites(WeatherTextures const& textures, gpu::Frame& frame, CameraView const& view,
                          WeatherPresentation const& weather)
{
    gpu::WorldProjection const projection = checked_projection(view);
    WeatherCamera const camera = make_weather_camera(view);
    for (WeatherSprite const& sprite : weather.sprites) {
        // Checked before sprite_kept, so a bad index throws even for a sprite that would be
        // dropped; sprites added earlier stay in the frame.
        if (sprite.image > 2) {
            throw std::runtime_error("Weather sprite requires its original texture index");
        }
        if (!sprite_kept(sprite.position, sprite.lower, sprite.upper, camera)) {
            continue;
        }
        EffectTexture const& texture = textures.textures[sprite.image];
        add_sprite(frame, sprite_quad(sprite, camera), projection,
                   sprite_state(texture.texture.get(), texture.indexed, false));
    }
}

void draw_weather_streaks(gpu::Frame& frame, CameraView const& view, WeatherPresentation const& weather)
{
    gpu::WorldProjection const projection = checked_projection(view);
    gpu::TextureBinding const binding = world_line_state();
    for (WeatherStreak const& streak : weather.streaks) {
        gpu::DynamicVertex ends[2];
        ends[0].x = q16_to_float(streak.trail[0]);
        ends[0].y = q16_to_float(streak.trail[1]);
        ends[0].z = q16_to_float(streak.trail[2]);
        ends[0].colour = gpu::vertex_colour(streak.colour);
        ends[0].u = ends[0].v = 0.0f;
        ends[1].x = q16_to_float(streak.position[0]);
        ends[1].y = q16_to_float(streak.position[1]);
        ends[1].z = q16_to_float(streak.position[2]);
        // Clearing the top byte sets alpha to 0 at this end, so the line fades out from the trail
        // end to the current position.
        ends[1].colour = gpu::vertex_colour(streak.colour & 0x00FFFFFFu);
        ends[1].u = ends[1].v = 0.0f;
        frame.add_dynamic_world_line(ends, projection, binding);
    }
}

void draw_lightning_flash(gpu::Frame& frame, CameraView const& view, WeatherPresentation const& weather)
{
    if (weather.lightning == 0) {
        return;
    }
    view.validate();
    gpu::TextureBinding const binding = lightning_state();
    // White with the lightning level as alpha: level 128 gives 0x80FFFFFF, over the whole width
    // and height of the view.
    frame.add_quad(static_cast<std::uint32_t>(weather.lightning) << 24 | 0xFFFFFFu, 0xFF000000u, 0.0f, 0.0f,
                   static_cast<float>(view.projection.width), static_cast<float>(view.projection.height),
                   0.5f, binding);
}

void draw_skid_marks(gpu::Frame& frame, CameraView const& view, std::span<SkidMarkQuad const> quads,
                     std::span<std::uint16_t const> visible_sectors, std::uint8_t viewport_mask)
{
    gpu::WorldProjection const projection = checked_projection(view);
    gpu::TextureBinding const binding = skid_mark_state();
    for (SkidMarkQuad const& quad : quads) {
        // Sector -1 marks a quad to skip, and the test must come before the cast below, which
        // would turn it into 65535.
        if (quad.sector == -1 || (quad.gate & viewport_mask) == 0) {
            continue;
        }
        // An empty list means no sector filter, not that nothing is visible.
        if (!visible_sectors.empty()) {
            auto const sector = static_cast<std::uint16_t>(quad.sector);
            bool visible = false;
            for (std::uint16_t s : visible_sectors) {
                visible = visible || s == sector;
            }
            if (!visible) {
                continue;
            }
        }
        std::array<SceneVertex, 4> c{};
        for (std::size_t i = 0; i < 4; ++i) {
            Q16Vector const p = to_q16(quad.corners[i]);
            c[i] = SceneVertex{
                q16_to_float(p[0]), q16_to_float(p[1]), q16_to_float(p[2]), quad.colour, 0.0f, 0.0f};
        }
        // These corners are taken in order round the edge, unlike those of a sprite, so the
        // triangles share the diagonal 0-2.
        add_triangle(frame, c[0], c[2], c[1], projection, binding);
        add_triangle(frame, c[0], c[3], c[2], projection, binding);
    }
}

void draw_sun_lens(LensTextures const& textures, gpu::Frame& frame, CameraView const& view, unsigned track)
{
    std::size_t const overlay_start = frame.draws.size();
    for (LensSprite const& sprite : project_lens_flare(view, track)) {
        LensTextures::Slot const& slot = textures.slots.at(sprite.image);
        gpu::TextureBinding const binding = lens_flare_state(slot.texture.get(), slot.webp);
        frame.add_quad(0x50FFFFFFu, 0xFF000000u, sprite.x, sprite.y, sprite.width, sprite.height, 0.0f,
                       binding);
        // Relies on add_quad leaving its four vertices last in the frame, in order round the edge
        // from the u0, v0 corner, so that their texture coordinates can be replaced here.
        std::size_t const last = frame.vertices.size() - 4;
        std::array<std::array<float, 2>, 4> const uv{
            {{sprite.u0, sprite.v0}, {sprite.u1, sprite.v0}, {sprite.u1, sprite.v1}, {sprite.u0, sprite.v1}}};
        for (std::size_t i = 0; i < 4; ++i) {
            frame.vertices[last + i].u = uv[i][0];
            frame.vertices[last + i].v = uv[i][1];
        }
    }
    if (frame.draws.size() < overlay_start) {
        throw std::runtime_error("Overlay start exceeds frame draws");
    }
    // Draws recorded before this call keep their setting; only those from overlay_start on are
    // marked.
    for (std::size_t i = overlay_start; i < frame.draws.size(); ++i) {
        frame.draws[i].after_resolve = 1;
    }
}

} // namespace varn::scene
