/*
 * Builds one frame of the track scene, turning the camera, car poses, props and effect lists of
 * SceneDrawInputs into draws appended to a gpu::Frame. TrackScene::draw at the end sets the order,
 * and the Impl methods above it each add one layer. The visibility result computed there decides
 * which terrain chunks, scenery and cars are submitted. Drawing cars also collects lamp glows and
 * reflections in member lists, which begin_frame empties and draw_glows turns into draws once the
 * cars are done. A running sprite count passes from the glows to the effects, so the order of
 * those calls matters too.
 */
#include "data/fixed_point_float.hpp"
#include "data/graphics_detail.hpp"
#include "scene/draw/backdrop_order.hpp"
#include "scene/draw/car_damage.hpp"
#include "scene/draw/opaque_grouping.hpp"
#include "scene/draw/track_scene_impl.hpp"
#include "scene/effects/effect_drawing.hpp"
#include "scene/view/horizon_placement.hpp"
#include "track/car_identity.hpp"
#include "track/model_node_kind.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace varn::scene {
namespace {

using Matrix = std::array<float, 16>;
constexpr Matrix identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Whether the view shows the player's own car body: not where it forbids it, nor from the cockpit,
// nor from the near and rear eyes. Those lie within every car's body, a few tenths ahead of
// its centre or about a unit behind it and below its roof, and the body's faces, drawn from inside
// as well, would cover the whole view.
bool shows_own_body(PlayerView const& view) noexcept
{
    return view.hide_own_car == 0 && is_outside_view(view.view) && !is_eye_in_body(view.view);
}

// Channels are 64 bits wide because the 16.16 products overflow 32 bits: (170 << 16) * 0x10000 is
// about 7.3e11. They are signed so that far minus near can be negative when blending.
struct Rgb {
    std::int64_t r, g, b;
};
struct LineColours {
    Rgb near, far;
};
// Indexed by track number, 0 to 8. Track 9 has no entry, and draw_grid_lines returns before the
// lookup for it.
constexpr std::array<LineColours, 9> line_colours{{{{170, 170, 170}, {24, 24, 24}},
                                                   {{174, 174, 174}, {41, 41, 41}},
                                                   {{174, 174, 174}, {49, 49, 49}},
                                                   {{150, 150, 150}, {16, 16, 16}},
                                                   {{200, 200, 200}, {104, 104, 86}},
                                                   {{170, 170, 170}, {24, 24, 24}},
                                                   {{150, 150, 150}, {19, 17, 14}},
                                                   {{150, 150, 150}, {16, 16, 16}},
                                                   {{162, 161, 96}, {49, 49, 49}}}};

// Positions come in as 16.16 fixed point, so a raw 0x18000 becomes 1.5. Shadows, grid lines and
// debris build their vertices through this.
SceneVertex corner(std::array<std::int32_t, 3> const& p, std::uint32_t colour, float u, float v)
{
    return {q16_to_float(p[0]), q16_to_float(p[1]), q16_to_float(p[2]), colour, u, v};
}

// The inverse of q16_to_float, rounding to the nearest step with halves away from zero: 1.5 gives
// 98304. The 64-bit result lets the differences taken from it exceed the 32-bit range.
std::int64_t q16_round(float value)
{
    return static_cast<std::int64_t>(std::llround(static_cast<double>(value) * 65536.0));
}

gpu::TextureBinding untextured_blended()
{
    gpu::TextureBinding b;
    b.blend = 1;
    return b;
}

// A car without published data passes. Otherwise the family must be 0 to 2, since it later indexes
// the model arrays, and the mask must fit in four bits, so 15 is the largest accepted value.
void check_published(CarPresentation const& car)
{
    if (car.published && (car.published->model_detail > 2 || car.published->viewport_mask > 15)) {
        throw std::runtime_error(
            "Published car rendering requires a model family0..2 and four viewport bits");
    }
}

// Returns the first node of the body kind, or 0xFFFFFFFF when the model has none. Callers must
// test for that value before using it as an index.
std::uint32_t body_node(SceneModel const& model)
{
    for (std::uint32_t n = 0; n < model.model.nodes.size(); ++n) {
        if (node_kind(model.model.nodes[n]) == car_node::body) {
            return n;
        }
    }
    return 0xFFFFFFFFu;
}

// The glow's single intensity feeds both alpha and brightness, so a weaker glow is dimmer and more
// transparent at once.
SurfaceSprite to_sprite(GlowSprite const& glow)
{
    SurfaceSprite out;
    out.position = {glow.position[0], glow.position[1], glow.position[2]};
    out.lower = {glow.lower[0], glow.lower[1], glow.lower[2]};
    out.upper = {glow.upper[0], glow.upper[1], glow.upper[2]};
    out.alpha = glow.intensity;
    out.brightness = glow.intensity;
    return out;
}

} // namespace

void TrackScene::Impl::draw_background(gpu::Frame& frame, SceneDrawInputs const& in)
{
    ResolvedSceneSelection const& selection = content->selection;
    CameraView const& view = in.view->camera;
    // At detail 1 or lower the sky is one flat quad the size of the projection. The early return
    // leaves the frame kind and the multisample flag as begin_frame's reset set them.
    if (selection.detail <= 1) {
        constexpr std::array<std::uint32_t, 5> skies{0xFF64B4D0u, 0xFFB2D9E7u, 0xFFA4ADBEu, 0xFF4A616Bu,
                                                     0xFF28313Au};
        // Weather counts from 1, so weather 2 takes the second colour, and a value outside 1 to 5
        // makes at() throw. Track 9 uses one colour whatever the weather and skips the lookup.
        std::uint32_t const sky =
            selection.track == 9 ? 0xFFAD590Cu : skies.at(selection.resolved_weather - 1);
        frame.add_quad(gpu::vertex_colour(sky), 0xFF000000u, 0.0f, 0.0f,
                       static_cast<float>(view.projection.width), static_cast<float>(view.projection.height),
                       0.5f, gpu::TextureBinding{});
        return;
    }
    if (selection.track != 9) {
        frame.kind = gpu::FrameKind::scene;
    }
    if (is_mega(selection.detail)) {
        frame.allow_multisample = 1;
    }
    ModelFrameOptions options;
    options.background = true;
    options.detail_family = 3;
    // Horizon 4 draws one node instead of the whole model: node 2 while lightning is active, node
    // 1 otherwise, including when no weather is supplied.
    if (selection.horizon == 4) {
        options.single_node = in.weather != nullptr && in.weather->lightning != 0 ? 2u : 1u;
    }
    add_model_frame(frame, selections, *models[horizon], horizon_camera(*in.view, selection.track), view,
                    in.lighting, options);
}

// Lines supplied with the view replace the track's own and bypass the colouring and distance rules
// below. Otherwise each stored line gets a single colour, found from its distance to the camera in
// 16.16 arithmetic.
void TrackScene::Impl::draw_grid_lines(gpu::Frame& frame, PlayerView const& view,
                                       std::array<float, 3> const& camera)
{
    ResolvedSceneSelection const& selection = content->selection;
    if (view.lines) {
        add_world_lines(frame, *view.lines, view.camera);
        return;
    }
    if (selection.track == 9 || grid_lines.empty()) {
        return;
    }
    gpu::WorldProjection const projection = checked_world_projection(view.camera);
    LineColours const& colours = line_colours.at(selection.track);
    // Weather dims the near colour in 16.16: 0xB333 is about 0.7 for weather 5, 0xCCCC about 0.8
    // for weathers 3 and 4, and 0x10000 is exactly 1. The far colour is used unscaled.
    std::int64_t const factor =
        selection.resolved_weather == 5
            ? 0xB333
            : (selection.resolved_weather == 3 || selection.resolved_weather == 4 ? 0xCCCC : 0x10000);
    // The result is truncated, not rounded: 170 at 0xCCCC comes to 135.998 and gives 135, while a
    // factor of 0x10000 returns the channel unchanged.
    auto const scale = [factor](std::int64_t channel) { return ((channel << 16) * factor) >> 32; };
    Rgb const near{scale(colours.near.r), scale(colours.near.g), scale(colours.near.b)};
    std::array<std::int64_t, 3> const eye{q16_round(camera[0]), q16_round(camera[1]), q16_round(camera[2])};
    gpu::TextureBinding binding;
    binding.depth_test = 1;
    binding.depth_write = 1;
    binding.lines = 1;
    // Tracks 4 and 7 turn off the always-pass depth setting, so there the ordinary depth test
    // decides whether a line shows.
    binding.depth_always = selection.track == 4 || selection.track == 7 ? 0 : 1;
    for (WorldLine const& line : grid_lines) {
        // A line counts as far as soon as either end is more than 90 units (0x5A0000) from the eye
        // on any one axis, height included. It then takes the plain far colour and skips the
        // distance limits below.
        bool far = false;
        for (std::size_t i = 0; i < 3; ++i) {
            far = far || std::llabs(line.first[i] - eye[i]) > 0x5A0000 ||
                  std::llabs(line.second[i] - eye[i]) > 0x5A0000;
        }
        Rgb colour = colours.far;
        if (!far) {
            // Horizontal distance only; height plays no part here. Shifting each square right by
            // 16 brings it back to 16.16 before the sum. Since both axis differences are at most
            // 90 units at this point, the sum stays near 16200 units, well within the 32 bits
            // q16_sqrt takes.
            auto const distance = [&](std::array<std::int32_t, 3> const& end, bool& zero) {
                std::int64_t const dx = end[0] - eye[0];
                std::int64_t const dz = end[2] - eye[2];
                std::int64_t const sum = ((dx * dx) >> 16) + ((dz * dz) >> 16);
                zero = zero || sum == 0;
                return static_cast<std::int64_t>(
                    q16_sqrt(static_cast<std::uint32_t>(std::min<std::int64_t>(sum, 0xFFFFFFFF))));
            };
            bool zero = false;
            std::int64_t const d0 = distance(line.first, zero);
            std::int64_t const d1 = distance(line.second, zero);
            // Both ends must lie more than 10 units and less than 90 units from the eye, or the
            // whole line is dropped. An end at exactly 10 units (0xA0000) is already too close.
            if (zero || d0 < 0xA0001 || d0 > 0x59FFFF || d1 < 0xA0001 || d1 > 0x59FFFF) {
                continue;
            }
            // Only the first end's distance picks the colour, and both ends share it, so a line
            // has no gradient along its length. Up to 60 units it is the near colour.
            if (d0 <= 0x3C0000) {
                colour = near;
            } else {
                // Blends from near to far over the 30 units beyond 60; 2162 is about 65536 / 30.
                // At 75 units f is 15 * 2162 = 32430, just under a half, so a red of 170 heading
                // for 24 becomes 97. At 90 units f would reach 64860, a little short of the full
                // far colour.
                std::int64_t const f = ((d0 - 0x3C0000) * 2162) >> 16;
                colour = {near.r + (((colours.far.r - near.r) * f) >> 16),
                          near.g + (((colours.far.g - near.g) * f) >> 16),
                          near.b + (((colours.far.b - near.b) * f) >> 16)};
            }
        }
        auto const packed = static_cast<std::uint32_t>(0xFF000000u | (colour.r & 0xFF) << 16 |
                                                       (colour.g & 0xFF) << 8 | (colour.b & 0xFF));
        gpu::DynamicVertex ends[2];
        SceneVertex const a = corner(line.first, packed, 0, 0);
        SceneVertex const b = corner(line.second, packed, 0, 0);
        ends[0] = a.dynamic();
        ends[1] = b.dynamic();
        frame.add_dynamic_world_line(ends, projection, binding);
    }
}

// Gathers the shadows of the player and the rivals, orders them by actor slot and draws each as a
// quad, with a fan of triangles added for draw types 1 and 2. The ghost's shadow is not gathered.
void TrackScene::Impl::draw_shadows(gpu::Frame& frame, SceneDrawInputs const& in)
{
    shadows.clear();
    PlayerView const& view = *in.view;
    // The test is looser than shows_own_body: it leaves out the eye-in-body check, so from such an
    // eye the player's shadow is drawn although the body is not. An actor of -1 sorts as slot 0.
    if (in.player->has_shadow && view.hide_own_car == 0 && is_outside_view(view.view)) {
        shadows.emplace_back(in.player->actor == -1 ? 0 : in.player->actor, in.player);
    }
    for (RivalPresentation const& rival : in.rivals) {
        if (rival.car.has_shadow) {
            shadows.emplace_back(static_cast<std::int32_t>(rival.actor), &rival.car);
        }
    }
    if (shadows.empty()) {
        return;
    }
    // The shadows are blended, so their order is kept fixed by actor slot whatever order the
    // rivals arrive in. Entries with equal slots keep their insertion order, the player's first.
    std::stable_sort(shadows.begin(), shadows.end(),
                     [](auto const& a, auto const& b) { return a.first < b.first; });
    // Checked only once there is a shadow to draw, so a scene without the texture still draws as
    // long as no car casts one.
    if (!shadow_texture) {
        throw std::runtime_error("Car shadow pose requires its original scene textures");
    }
    gpu::WorldProjection const projection = checked_world_projection(view.camera);
    gpu::TextureBinding binding;
    binding.texture = shadow_texture.get();
    binding.blend = 1;
    for (auto const& entry : shadows) {
        CarShadow const& shadow = entry.second->shadow;
        auto const& p = shadow.points;
        constexpr std::uint32_t quad_colour = 0xC8000000u;
        SceneVertex const q0 = corner(p[0], quad_colour, 0, 0);
        SceneVertex const q1 = corner(p[1], quad_colour, 1, 0);
        SceneVertex const q2 = corner(p[2], quad_colour, 1, 1);
        SceneVertex const q3 = corner(p[3], quad_colour, 0, 1);
        // Type 0 uses points 0 to 3 and splits the quad along the diagonal from 0 to 2. The other
        // types split it from 1 to 3, with the same winding.
        if (shadow.draw_type == 0) {
            add_scene_triangle(frame, q1, q2, q0, projection, binding);
            add_scene_triangle(frame, q0, q2, q3, projection, binding);
            continue;
        }
        if (shadow.draw_type != 1 && shadow.draw_type != 2) {
            throw std::runtime_error("Car shadow requires original draw type0..2");
        }
        add_scene_triangle(frame, q0, q1, q3, projection, binding);
        add_scene_triangle(frame, q1, q2, q3, projection, binding);
        constexpr std::uint32_t fan_colour = 0xAA000000u;
        // The fan's centre is the midpoint of points 0 and 5. The sum is made in 64 bits because
        // two 32-bit coordinates can overflow when added; the halved value fits again.
        std::array<std::int32_t, 3> const centre{
            static_cast<std::int32_t>((static_cast<std::int64_t>(p[0][0]) + p[5][0]) / 2),
            static_cast<std::int32_t>((static_cast<std::int64_t>(p[0][1]) + p[5][1]) / 2),
            static_cast<std::int32_t>((static_cast<std::int64_t>(p[0][2]) + p[5][2]) / 2)};
        SceneVertex const c = corner(centre, fan_colour, 0.5f, 0.5f);
        // The outline, as indices into the shadow's points: type 1 reads points up to 6 and type 2
        // up to 10. Point 2, a corner of the quad, is in neither ring, and point 3 closes both.
        static constexpr std::array<std::size_t, 6> ring1{0, 1, 4, 5, 6, 3};
        static constexpr std::array<std::size_t, 10> ring2{0, 1, 4, 5, 6, 7, 8, 9, 10, 3};
        std::span<std::size_t const> const ring =
            shadow.draw_type == 1 ? std::span<std::size_t const>(ring1) : std::span<std::size_t const>(ring2);
        // The texture coordinate alternates between 0.7 and 0.3 around the ring. Both rings have
        // an even number of entries, so the last one gets 0.3 and the alternation carries on
        // across the closing triangle.
        auto const ring_vertex = [&](std::size_t k) {
            return corner(p[ring[k]], fan_colour, 0.0f, k % 2 == 0 ? 0.7f : 0.3f);
        };
        for (std::size_t k = 1; k < ring.size(); ++k) {
            add_scene_triangle(frame, ring_vertex(k), c, ring_vertex(k - 1), projection, binding);
        }
        // Joins the last ring point back to the first, which the loop does not reach. A type 1 fan
        // therefore has 6 triangles and a type 2 fan has 10.
        add_scene_triangle(frame, ring_vertex(0), c, ring_vertex(ring.size() - 1), projection, binding);
    }
}

// Adds the car's lamp triangles to the frame at once, but only queues its glows and reflections.
// Those go into member lists that draw_glows draws later, after every placed root and detached
// part.
void TrackScene::Impl::draw_car_lamps(gpu::Frame& frame, SceneDrawInputs const& in, SceneModel const& model,
                                      CarPresentation const& car, std::uint32_t identity_id,
                                      std::uint32_t family, bool view4, std::uint8_t variant_state)
{
    CameraView const& view = in.view->camera;
    WeatherCamera const eye = make_weather_camera(view);
    std::array<float, 3> const cam = q16_to_float(eye.position);
    // Projects the offset from car to camera onto the first axis of the pose; elements 12 to 14
    // are its position. A positive result means the front lamps are seen. Zero, with the camera
    // exactly abreast, counts as the rear.
    float const facing = (cam[0] - car.pose[12]) * car.pose[0] + (cam[1] - car.pose[13]) * car.pose[1] +
                         (cam[2] - car.pose[14]) * car.pose[2];
    bool const front = facing > 0.0f;
    std::uint32_t const detail = content->selection.detail;
    build_car_lamps(lamps, identity_id, detail, car.lamps, front);
    Matrix body_matrix = car.pose;
    // Stays null for a low family whose model has no lamp records. The two uses below are guarded
    // to match: the body matrix needs a family above 1, and the record loop needs lamp records.
    NodeSelection const* selection = nullptr;
    if (family > 1 || !model.lamps.empty()) {
        selection = &selections.select(model, car.pose, &car, nullptr, family, view4);
    }
    std::uint32_t const body = body_node(model);
    if (lamps.count > 0) {
        if (family > 1) {
            if (body == 0xFFFFFFFFu) {
                throw std::runtime_error("High-detail car lamps require the source body node");
            }
            // In the higher families the lamps follow the body node's own matrix, not the car's
            // pose. The glow call below uses this matrix too; if no lamp triangle was built it
            // receives the plain pose.
            body_matrix = selection->matrices[body];
        }
        gpu::WorldProjection const projection = checked_world_projection(view);
        // A model without lamp records gets the generated triangles, coloured but untextured. A
        // model with records draws its own textured triangles instead, and the generated count
        // then only decides whether lamps are drawn at all.
        if (model.lamps.empty()) {
            for (std::uint64_t t = 0; t < lamps.count; ++t) {
                CarLampTriangle const& lamp = lamps.triangles[t];
                SceneVertex v[3];
                for (std::size_t k = 0; k < 3; ++k) {
                    v[k] = transform_scene_vertex(
                        {lamp.points[k][0], lamp.points[k][1], lamp.points[k][2], lamp.colour, 0, 0},
                        body_matrix);
                }
                add_scene_triangle(frame, v[0], v[1], v[2], projection, untextured_blended());
            }
        } else {
            std::uint8_t levels[17];
            std::copy(car.damage.begin(), car.damage.end(), levels);
            for (CarLampModelTriangle const& record : model.lamps) {
                // Keeps records for the side facing the camera whose lamp is unbroken and whose
                // node is shown. The range test on the node must come before the lookup in hidden,
                // which it protects.
                if (record.lamp_set != (front ? 1 : 0) || car.lamps.broken.at(record.lamp) != 0 ||
                    record.node >= model.model.nodes.size() || selection->hidden[record.node]) {
                    continue;
                }
                ModelContainer::Node const& node = model.model.nodes[record.node];
                // Lamp triangles are drawn only while their node's mesh is in variant 0 for the
                // current damage levels.
                if (car_mesh_damage_variant(static_cast<int>(node.id_flags), levels) != 0) {
                    continue;
                }
                std::int16_t const texture = model.texture_variants.select(
                    record.node_value, record.texture, variant_state != 0, car.mesh_variants_enabled != 0);
                // A negative selection means there is no texture for this state. It has to be
                // caught before the cast to size_t, which would turn it into a huge index.
                if (texture < 0) {
                    continue;
                }
                auto const& emission = record.lamp_set == 0 ? model.red_emission : model.white_emission;
                auto const t = static_cast<std::size_t>(texture);
                if (t >= emission.size() || !emission[t]) {
                    continue;
                }
                // White lamps are drawn at full strength. Red ones are too while braking;
                // otherwise they drop to 0x5A per channel, 90 of 255, or about 35 percent.
                std::uint32_t const colour =
                    record.lamp_set == 1 || car.lamps.brake_lights != 0 ? 0xFFFFFFFFu : 0xFF5A5A5Au;
                SceneVertex v[3];
                for (std::size_t k = 0; k < 3; ++k) {
                    CarLampModelTriangle::Vertex const& c = record.vertices[k];
                    v[k] = transform_scene_vertex({c.x, c.y, c.z, colour, c.u, c.v},
                                                  selection->matrices[record.node]);
                }
                gpu::TextureBinding const binding = car_lamp_state(emission[t].get());
                add_scene_triangle(frame, v[0], v[1], v[2], projection, binding);
            }
        }
    }
    std::array<std::int32_t, 3> const camera{eye.position[0], eye.position[1], eye.position[2]};
    car_light_glow(glow, identity_id, content->selection.resolved_weather, car.lamps, car.pose, body_matrix,
                   camera, car.has_wheels ? &car.wheels : nullptr);
    // Image 0 serves front glows and image 1 rear ones. Returning when the image is absent means
    // draw_glows finds a loaded image behind every entry it is given.
    std::size_t const image = glow.front != 0 ? 0 : 1;
    if (!images[image]) {
        return;
    }
    for (std::uint64_t g = 0; g < glow.glow_count; ++g) {
        glows[image].push_back(to_sprite(glow.glows[g]));
    }
    // The limit of 32 reflections is shared by the whole frame, not counted per car. With 30
    // already queued, a car offering 4 adds 2 and the rest are dropped. Glows have no such limit
    // here.
    for (std::uint64_t r = 0; r < glow.reflection_count && reflections.size() < 32; ++r) {
        reflections.push_back({to_sprite(glow.reflections[r]), image});
    }
}

namespace {

// Headlights, the wet flag or brake lights are each enough. Both car paths test this first, so an
// unlit car skips the lamp and glow work.
bool lamps_lit(CarPresentation const& car)
{
    return car.lamps.headlights != 0 || car.lamps.wet != 0 || car.lamps.brake_lights != 0;
}

// The car a ghost or rival root stands for, and its actor slot in `actor`; null when none is drawn.
CarPresentation const* root_car(SceneDrawInputs const& in, TrackScene::Impl::PlacedRoot const& root,
                                std::int32_t& actor)
{
    actor = root.value;
    if (root.kind == SceneRootKind::ghost) {
        if (in.ghost == nullptr) {
            return nullptr;
        }
        // A ghost without a slot (-1) takes slot 1. Slot 0 is refused, as is anything above 15, so
        // the value can be used to look up the fleet record in car_level.
        actor = in.ghost->actor == -1 ? 1 : in.ghost->actor;
        if (actor < 1 || actor > 15) {
            throw std::runtime_error("Ghost scene role requires an independent source actor1..15");
        }
        return in.ghost;
    }
    for (RivalPresentation const& rival : in.rivals) {
        if (static_cast<std::int32_t>(rival.actor) == root.value) {
            return &rival.car;
        }
    }
    return nullptr;
}

} // namespace

// Walks the visible entries in the order of the result. An entry refers either to a scenery chunk,
// which its set draws, or to a placed root, which goes to the method for its kind.
void TrackScene::Impl::draw_roots(gpu::Frame& frame, SceneDrawInputs const& in,
                                  Visibility::Result const& result)
{
    PlayerView const& view = *in.view;
    for (Visibility::Entry const& entry : result.entries) {
        if (entry.placed == 0) {
            SceneryRoot const& root = scenery_roots.at(entry.root);
            root.set->draw_chunk(frame, *renderer, view.camera, in.lighting, root.chunk);
            continue;
        }
        // These two roots take part in visibility but have nothing to draw, so they are passed
        // over before the lookup in placed.
        if (entry.root == position_roots[0] || entry.root == position_roots[1]) {
            continue;
        }
        PlacedRoot const& root = placed.at(entry.root);
        ModelFrameOptions options;
        options.subtree = root.node;
        options.detail_family = content->selection.detail;
        switch (root.kind) {
        case SceneRootKind::scenery:
        case SceneRootKind::cones:
        case SceneRootKind::posts:
        case SceneRootKind::signs:
        case SceneRootKind::flags:
            draw_prop_root(frame, in, root, options);
            break;
        case SceneRootKind::player:
            draw_player_root(frame, in, root, options);
            break;
        case SceneRootKind::ghost:
        case SceneRootKind::rival:
            draw_car_root(frame, in, root, options);
            break;
        }
    }
}

// Flags choose their meshes through the animation's selection, while cones, posts and signs take a
// list of poses. With an empty list options.poses stays unset. Plain scenery uses neither.
void TrackScene::Impl::draw_prop_root(gpu::Frame& frame, SceneDrawInputs const& in, PlacedRoot const& root,
                                      ModelFrameOptions options)
{
    if (root.kind == SceneRootKind::flags) {
        options.mesh_selection = in.flag_variants;
    } else if (root.kind != SceneRootKind::scenery) {
        PoseList const& list = prop_poses(in.props, root.kind);
        if (!list.empty()) {
            options.poses = &list;
        }
    }
    add_model_frame(frame, selections, *root.model, identity, in.view->camera, in.lighting, options);
}

// The player's car uses the scene's detail setting as its family, where other cars derive theirs
// from a level. Returning early when the body is hidden also leaves out its lamps and glows.
void TrackScene::Impl::draw_player_root(gpu::Frame& frame, SceneDrawInputs const& in, PlacedRoot const& root,
                                        ModelFrameOptions options)
{
    PlayerView const& view = *in.view;
    if (!shows_own_body(view)) {
        return;
    }
    std::uint32_t const detail = content->selection.detail;
    CarPresentation const& car = *in.player;
    check_published(car);
    options.car = &car;
    options.name_texture = player_name.get();
    options.variant_state = car.variant_state;
    options.detail4 = is_mega(detail);
    options.view4 = view.view == RaceCameraView::near;
    add_model_frame(frame, selections, *root.model, car.pose, view.camera, in.lighting, options);
    if (lamps_lit(car)) {
        draw_car_lamps(frame, in, *root.model, car, local_id, detail, options.view4, car.variant_state);
    }
}

// Published data takes precedence; otherwise the fleet record for the slot gives the level. The
// result indexes the three-level model arrays, so the last test also covers levels that came from
// the fleet.
std::uint32_t TrackScene::Impl::car_level(CarPresentation const& car, std::int32_t actor) const
{
    std::uint32_t level = 0;
    if (car.published) {
        check_published(car);
        level = car.published->model_detail;
    } else {
        level = fleet.record(static_cast<unsigned>(actor)).level;
    }
    if (level > 2) {
        throw std::runtime_error(
            "Published car rendering requires a model family0..2 and four viewport bits");
    }
    return level;
}

// Returns the ghost's recorded model or, when it borrows the player's car, one from a second set.
// That set is built the first time a level is needed and kept for later frames, so the first such
// call costs a model build.
SceneModel const* TrackScene::Impl::ghost_model(std::uint32_t level, bool player_model)
{
    if (!player_model) {
        return ghost_models[level].get();
    }
    if (!alternative_local[level]) {
        build_car_models(alternative_local, *local_set, content->selection.detail, *textures, *meshes);
    }
    return alternative_local[level].get();
}

void TrackScene::Impl::draw_car_root(gpu::Frame& frame, SceneDrawInputs const& in, PlacedRoot const& root,
                                     ModelFrameOptions options)
{
    std::int32_t actor = 0;
    CarPresentation const* const car = root_car(in, root, actor);
    if (car == nullptr) {
        return;
    }
    std::uint32_t const level = car_level(*car, actor);
    // Level 0 is the most detailed and maps to family 3; levels 1 and 2 both map to family 1. This
    // value also goes to draw_car_lamps, so for a rival only level 0 needs a body node.
    options.detail_family = level == 0 ? 3 : 1;
    options.car = car;
    options.detail4 = is_mega(content->selection.detail);
    SceneModel const* model = nullptr;
    std::uint32_t identity_id = local_id;
    if (root.kind == SceneRootKind::ghost) {
        model = ghost_model(level, in.ghost_uses_player_model);
        // A ghost without a name texture of its own carries the player's.
        options.name_texture = ghost_name ? ghost_name.get() : player_name.get();
        options.ghost = true;
        options.variant_state = car->variant_state;
    } else {
        identity_id = actor_ids[static_cast<std::size_t>(actor)];
        model = car_models[identity_id][level].get();
        options.name_texture = actor_names.at(static_cast<std::size_t>(actor)).get();
        options.variant_state = root.flag;
    }
    if (model == nullptr) {
        throw std::runtime_error("Visible ghost requires its recorded car model");
    }
    add_model_frame(frame, selections, *model, car->pose, in.view->camera, in.lighting, options);
    // Ghosts get no lamps or glows even when their lamp state is lit.
    if (root.kind == SceneRootKind::rival && lamps_lit(*car)) {
        draw_car_lamps(frame, in, *model, *car, identity_id, options.detail_family, false, root.flag);
    }
}

// Draws the parts that have come off cars, each taken from the model of the car it belonged to so
// that it matches in shape and livery.
void TrackScene::Impl::draw_detached(gpu::Frame& frame, SceneDrawInputs const& in)
{
    gpu::ModelInstance const lit = lit_instance(in.lighting);
    for (DetachedComponent const& part : in.detached) {
        if (!part.live) {
            continue;
        }
        DetachedSource source;
        // A player without a slot (-1) owns the parts of slot 0, the same convention draw_shadows
        // uses for sorting.
        bool const own = in.player->actor == -1 ? part.actor == 0
                                                : static_cast<std::int32_t>(part.actor) == in.player->actor;
        // Parts of an unknown or unassigned slot are drawn from the player's model. The test
        // against 15 comes first because it guards the index into actor_given.
        if (own || part.actor > 15 || !actor_given[part.actor]) {
            source.model = high_detail_car ? high_detail_car.get() : models[local_car].get();
            source.variant_state = in.player->variant_state;
        } else {
            source.model = car_models[actor_ids[part.actor]][0].get();
            // The livery of the car's own placed roots: odd slots of a fleet wear the second one.
            auto const root = std::find_if(placed.begin(), placed.end(), [&](PlacedRoot const& r) {
                return r.kind == SceneRootKind::rival && r.value == static_cast<std::int32_t>(part.actor);
            });
            source.variant_state = root != placed.end() ? root->flag : 0;
        }
        draw_detached_component(frame, source, part, in.view->camera, lit);
    }
}

// Reflections are drawn first and take no room in the sprite queue. The glows follow in one batch
// per image, front then rear, and queue comes back updated for draw_effects.
void TrackScene::Impl::draw_glows(gpu::Frame& frame, SceneDrawInputs const& in, std::uint32_t& queue)
{
    CameraView const& view = in.view->camera;
    if (!reflections.empty()) {
        WeatherCamera const eye = make_weather_camera(view);
        gpu::WorldProjection const projection = checked_world_projection(view);
        for (GlowEntry const& entry : reflections) {
            std::array<SceneVertex, 4> const q = flagged_sprite_quad(entry.sprite, 6, eye);
            gpu::TextureBinding const binding = glow_reflection_state(images[entry.image].get());
            // The two triangles share the edge from corner 0 to corner 3, so the quad's corners
            // run in strip order, not around its outline.
            add_scene_triangle(frame, q[0], q[3], q[2], projection, binding);
            add_scene_triangle(frame, q[0], q[1], q[3], projection, binding);
        }
    }
    for (std::size_t i = 0; i < 2; ++i) {
        if (!glows[i].empty()) {
            queue = draw_sprite_batch(frame, view, images[i].get(), glows[i].data(), glows[i].size(), 6,
                                      queue, 0);
        }
    }
}

// Runs only in the cockpit view with a cockpit loaded. A pose carried by the car is used as it is;
// otherwise present works one out from the car's pose, the view's options and the frame's
// fraction.
void TrackScene::Impl::draw_cockpit(gpu::Frame& frame, SceneDrawInputs const& in)
{
    PlayerView const& view = *in.view;
    if (view.view != RaceCameraView::cockpit || !cockpit) {
        return;
    }
    CarPresentation const& car = *in.player;
    if (car.cockpit) {
        cockpit->publish_pose(cockpit_pose, car.pose, *car.cockpit);
    } else {
        cockpit->present(cockpit_pose, car.pose, view.cockpit_variant != 0, view.enlarged_hands != 0,
                         in.fraction);
    }
    ModelFrameOptions options;
    options.detail_family = content->selection.detail;
    // The parts are submitted in this fixed order, not by index. A part is skipped when the pose
    // hides it or its model is not loaded.
    for (std::size_t role :
         {std::size_t{3}, std::size_t{2}, std::size_t{0}, std::size_t{1}, std::size_t{4}}) {
        if (cockpit_pose.visible[role] == 0 || !cockpit_models[role]) {
            continue;
        }
        add_model_frame(frame, selections, *cockpit_models[role], cockpit_pose.transforms[role], view.camera,
                        in.lighting, options);
    }
}

namespace {

// The view the horizon's moving models and rotorcraft are drawn in: the camera's, with a near and far
// plane and a depth mapping of their own.
constexpr float mover_near = 0.25f;
constexpr float mover_far = 2000.0f;
constexpr float mover_depth_scale = 1.0001220703125f;
constexpr float mover_depth_offset = -0.250030517578125f;

// The viewport mask of the skid marks and the engine's sprites: the first view.
constexpr std::uint8_t first_viewport = 1;

// Takes the camera by value, so the caller's view keeps its own planes for the rest of the frame.
CameraView mover_view(CameraView view)
{
    view.projection.near = mover_near;
    view.projection.far = mover_far;
    view.projection.depth_scale = mover_depth_scale;
    view.projection.depth_offset = mover_depth_offset;
    return view;
}

// Runs before the frame is reset, so bad input throws with the frame untouched. The flag selection
// must have one entry per node of the flag model, because draw_prop_root hands it over as that
// model's mesh selection.
void check_inputs(SceneDrawInputs const& in, std::size_t flag_nodes)
{
    if (in.view == nullptr || in.player == nullptr) {
        throw std::invalid_argument("Scene draw requires a view and the player's car");
    }
    in.view->camera.validate();
    if (in.flag_variants.size() != flag_nodes) {
        throw std::runtime_error("Scene flag animation must match the loaded flag hierarchy");
    }
}

void draw_debris(gpu::Frame& frame, CameraView const& view, std::span<DebrisTriangle const> debris)
{
    if (debris.empty()) {
        return;
    }
    gpu::WorldProjection const projection = checked_world_projection(view);
    for (DebrisTriangle const& piece : debris) {
        auto const at = [&](std::size_t k) {
            return corner({piece.corners[k][0], piece.corners[k][1], piece.corners[k][2]}, piece.colour, 0,
                          0);
        };
        SceneVertex const c0 = at(0);
        SceneVertex const c1 = at(1);
        SceneVertex const c2 = at(2);
        // Both windings: a piece is seen from either side.
        add_scene_triangle(frame, c0, c1, c2, projection, untextured_blended());
        add_scene_triangle(frame, c1, c0, c2, projection, untextured_blended());
    }
}

} // namespace

// The glow and reflection lists have to be emptied here: cars only append to them, so last frame's
// entries would be drawn again and would use up the limit of 32 reflections.
void TrackScene::Impl::begin_frame(gpu::Frame& frame)
{
    gpu::reset_frame(frame);
    selections.reset();
    glows[0].clear();
    glows[1].clear();
    reflections.clear();
}

// Both models are drawn with the identity matrix because their pose lists place them. One options
// object serves both, with only the list swapped in between.
void TrackScene::Impl::draw_horizon_movers(gpu::Frame& frame, SceneDrawInputs const& in)
{
    CameraView const near_view = mover_view(in.view->camera);
    ModelFrameOptions posed;
    posed.detail_family = 3;
    posed.poses = &in.horizon.moving;
    add_model_frame(frame, selections, *models[moving], identity, near_view, in.lighting, posed);
    posed.poses = &in.horizon.rotorcraft;
    add_model_frame(frame, selections, *models[rotorcraft], identity, near_view, in.lighting, posed);
}

// Turns the nearby sectors into a list of terrain chunks, leaving out cells marked -1, which have
// none. It reads the working visibility state, so it must run after draw has set that up for the
// frame.
void TrackScene::Impl::draw_terrain(gpu::Frame& frame, CameraView const& view, Lighting const& lighting,
                                    Visibility::Result const& result)
{
    chunk_list.clear();
    for (std::uint16_t sector : result.near_sectors) {
        std::int32_t const chunk = working.source().cells[sector].chunk;
        if (chunk != -1) {
            chunk_list.push_back(static_cast<unsigned>(chunk));
        }
    }
    terrain->draw(frame, view, lighting, chunk_list, !working.source().cells.empty());
}

void TrackScene::Impl::draw_placed(gpu::Frame& frame, SceneDrawInputs const& in,
                                   Visibility::Result const& result)
{
    // The counts are taken before drawing so that grouping reorders only what draw_roots adds.
    // Terrain, grid lines and shadows already in the frame keep their places.
    std::size_t const roots_draw = frame.draws.size();
    std::size_t const roots_instance = frame.instances.size();
    draw_roots(frame, in, result);
    // Cars and scenery alike in state and mesh, between two blended draws, follow one another: the
    // renderer then draws each kind once, where each draw would cost the software driver its
    // whole fragment state again.
    group_opaque_draws(frame, roots_draw, roots_instance);
}

// Weather sprites come first, then the first surface group, the engine's sprites and the other
// surface groups, each continuing the same queue count. Debris, weather streaks and sparks follow
// and do not use it.
void TrackScene::Impl::draw_effects(gpu::Frame& frame, SceneDrawInputs const& in, std::uint32_t queue)
{
    CameraView const& view = in.view->camera;
    if (in.weather != nullptr) {
        if (!weather_textures) {
            throw std::runtime_error("Weather frame requires its original scene textures");
        }
        draw_weather_sprites(*weather_textures, frame, view, *in.weather);
        // They take room in the queue without being bounded by it; a full queue refuses what follows.
        queue = static_cast<std::uint32_t>(
            std::min<std::size_t>(queue + in.weather->sprites.size(), sprite_queue_limit));
    }
    if (in.surface != nullptr) {
        if (!surface_textures) {
            throw std::runtime_error("Surface effect frame requires its original scene textures");
        }
        queue = draw_surface_group(*surface_textures, frame, view, in.surface->groups[0], queue);
    }
    if (in.engine != nullptr) {
        if (!engine_texture) {
            throw std::runtime_error("Engine effect frame requires its original BANG2 texture");
        }
        queue = draw_engine_sprites(*engine_texture, frame, view, *in.engine, queue, first_viewport);
    }
    if (in.surface != nullptr) {
        for (std::size_t g = 1; g < in.surface->groups.size(); ++g) {
            queue = draw_surface_group(*surface_textures, frame, view, in.surface->groups[g], queue);
        }
    }
    draw_debris(frame, view, in.debris);
    if (in.weather != nullptr) {
        draw_weather_streaks(frame, view, *in.weather);
    }
    add_world_lines(frame, in.sparks, view);
}

// Laid over everything else, the cockpit included, as the last step of the frame: the lightning
// flash first, then the sun's lens effect.
void TrackScene::Impl::draw_screen_effects(gpu::Frame& frame, SceneDrawInputs const& in)
{
    CameraView const& view = in.view->camera;
    if (in.weather != nullptr) {
        draw_lightning_flash(frame, view, *in.weather);
    }
    if (lens_textures) {
        draw_sun_lens(*lens_textures, frame, view, content->selection.track);
    }
}

// Checks the inputs, resets the frame and calls the layers in turn. Several steps depend on
// earlier ones: terrain and placed roots need the visibility result, and glows need the cars to
// have been drawn.
void TrackScene::draw(gpu::Frame& frame, SceneDrawInputs const& in)
{
    Impl& s = *impl_;
    check_inputs(in, s.models[Impl::flags]->model.nodes.size());
    PlayerView const& view = *in.view;
    s.begin_frame(frame);
    // The sky and the horizon first, then the track and what stands on it, the effects, the overlays;
    // the sky is then moved behind the opaque world, where it shows only where nothing was drawn.
    std::size_t const backdrop_first = frame.draws.size();
    s.draw_background(frame, in);
    std::size_t const backdrop_end = frame.draws.size();
    s.draw_horizon_movers(frame, in);
    // The frame's cars, props and movers are placed in a copy, leaving the loaded visibility state
    // unchanged for the next frame. draw_terrain reads this copy alongside the result, so the two
    // must stay paired.
    s.working = s.visibility;
    Visibility::Result const& result =
        s.place_visibility_roots(s.working, view, *in.player, in.props, in.horizon, in.ghost, in.rivals);
    s.draw_terrain(frame, view.camera, in.lighting, result);
    if (in.skid_marks != nullptr) {
        draw_skid_marks(frame, view.camera, in.skid_marks->quads, result.visible_sectors, first_viewport);
    }
    std::array<float, 3> const camera =
        view.has_camera_position ? view.camera_position : make_visibility_view(view.camera).position;
    s.draw_grid_lines(frame, view, camera);
    // The sky goes behind the opaque world drawn so far, where nothing covers it.
    place_backdrop_behind_opaque(frame.draws, backdrop_first, backdrop_end);
    s.draw_shadows(frame, in);
    s.draw_placed(frame, in, result);
    s.draw_detached(frame, in);
    // The glows and the effects share one sprite queue, in this order.
    std::uint32_t queue = 0;
    s.draw_glows(frame, in, queue);
    s.draw_effects(frame, in, queue);
    s.draw_cockpit(frame, in);
    s.draw_screen_effects(frame, in);
}

} // namespace varn::scene
