/*
 * Uploads the finale's models and credit fonts and composes each frame from them. create fills the
 * meshes through the texture and mesh caches obtained from the track scene, so that scene is
 * constructed first and the destructor releases the meshes before it goes. compose_frame adds the
 * track, the pace car, the transporter and the three team cars placed on it, then mirrors the
 * frame if asked and adds the credits last. The results are instances, projections and batches
 * appended to the caller's frame, where a batch refers to the other two by index.
 */
#include "finale/draw/finale_scene.hpp"

#include "data/fixed_point_float.hpp"
#include "data/graphics_detail.hpp"
#include "gpu/check_sdl.hpp"
#include "gpu/texture_upload.hpp"
#include "scene/draw/model_frame.hpp"
#include "scene/draw/model_transforms.hpp"
#include "scene/draw/pose_list.hpp"
#include "scene/draw/scene_projection.hpp"
#include "session/frame_composition.hpp"
#include "text/ascii_case.hpp"

#include <SDL3/SDL_surface.h>
#include <limits>
#include <stdexcept>
#include <string>

namespace varn::scene {
namespace {

constexpr std::size_t instance_limit = std::numeric_limits<std::uint32_t>::max();

// The game's credit atlas as RGBA: index 0 transparent, 1 white, every other opaque black.
SurfacePtr convert_credit_atlas(SDL_Surface const* atlas)
{
    // SDL's ABGR8888 is a packed format whose bytes lie in memory as R, G, B, A on a little-endian
    // machine, the order written below. The source is read as one palette index per byte.
    SurfacePtr out(SDL_CreateSurface(atlas->w, atlas->h, SDL_PIXELFORMAT_ABGR8888), &SDL_DestroySurface);
    gpu::check_sdl(out != nullptr, "Create finale credit font texture");
    auto const* source = static_cast<std::uint8_t const*>(atlas->pixels);
    auto* target = static_cast<std::uint8_t*>(out->pixels);
    for (int y = 0; y < atlas->h; ++y) {
        // Each surface is stepped by its own pitch, because SDL may pad a row beyond its visible
        // pixels.
        std::uint8_t const* row = source + static_cast<std::ptrdiff_t>(y) * atlas->pitch;
        std::uint8_t* dest = target + static_cast<std::ptrdiff_t>(y) * out->pitch;
        for (int x = 0; x < atlas->w; ++x) {
            std::uint8_t const p = row[x];
            std::uint8_t const grey = p == 1 ? 255 : 0;
            dest[4 * x + 0] = grey;
            dest[4 * x + 1] = grey;
            dest[4 * x + 2] = grey;
            dest[4 * x + 3] = p != 0 ? 255 : 0;
        }
    }
    return out;
}

// The line as drawn (upper case), its kerned width and its number of glyph quads.
struct MeasuredLine {
    std::string text;
    int width = 0;
    std::size_t glyphs = 0;
};

// A spacing character adds the space advance; a glyph adds its width and the letter spacing, less
// the kerning against the character before it. With spacing 1 and kerning 2, a glyph 10 wide adds
// 9. A character without a glyph adds no width, yet it stays in the text and counts as the
// previous character for the next one.
MeasuredLine measure_line(frontend::Font const& font, std::string_view line)
{
    MeasuredLine out;
    out.text.reserve(line.size());
    char previous = '\0';
    for (char const raw : line) {
        char const c = frontend::ascii_upper(raw);
        out.text.push_back(c);
        if (frontend::is_spacing(c)) {
            out.width += font.space_advance();
        } else if (frontend::FontGlyph const* glyph = font.glyph(c)) {
            out.width += glyph->width + font.letter_spacing() - font.kerning(c, previous);
            ++out.glyphs;
        }
        previous = c;
    }
    return out;
}

} // namespace

// Textures and meshes keep the model's own order, because draw_finale_mesh looks them up by the
// numbers stored in its nodes and ranges. The model is held by pointer and has to outlive the
// mesh.
FinaleMesh build_finale_mesh(ModelTextures& textures, ModelMeshes& meshes, ModelContainer const& model)
{
    FinaleMesh out;
    out.model = &model;
    for (ModelContainer::Texture const& texture : model.textures) {
        ModelTexture const record = textures.acquire(texture, {}, texture.webp, false, false);
        out.textures.push_back(record.texture);
        // Records whether the texture has more than one mip level; drawing turns this into the
        // mipmapped and anisotropy settings.
        out.texture_flags.push_back(record.levels > 1);
    }
    for (ModelContainer::Mesh const& mesh : model.meshes) {
        out.meshes.push_back(make_resident_mesh(mesh, meshes));
    }
    return out;
}

// Appends one instance for each drawn node and one batch for each range of its mesh, all sharing
// one projection, and returns the triangle tally. Only a node's first variant is used; a node that
// has none, or has 0xFFFF there, is skipped. Skipped nodes still count in the index, so the
// transforms have to run parallel to model.nodes.
std::uint32_t draw_finale_mesh(gpu::Frame& frame, FinaleMesh const& mesh,
                               std::span<std::array<float, 16> const> nodes, PlayerView const& view,
                               Lighting const& lighting)
{
    std::uint32_t const projection = frame.add_world_projection(checked_world_projection(view.camera));
    gpu::ModelInstance instance = lit_instance(lighting);
    instance.flags = 16;
    std::uint32_t triangles = 0;
    ModelContainer const& model = *mesh.model;
    for (std::size_t n = 0; n < model.nodes.size(); ++n) {
        ModelContainer::Node const& node = model.nodes[n];
        if (node.variants.empty() || node.variants.front() == 0xFFFF) {
            continue;
        }
        ResidentMesh const& resident = mesh.meshes.at(node.variants.front());
        if (resident.ranges.empty()) {
            continue;
        }
        if (frame.instances.size() >= instance_limit) {
            throw std::runtime_error("Finale exceeds GPU instance capacity");
        }
        // Reached only by nodes that draw, so a shorter list of transforms is accepted when the
        // nodes past its end have no mesh.
        if (n >= nodes.size()) {
            throw std::out_of_range("Finale node transform is outside the model");
        }
        instance.transform = nodes[n];
        frame.instances.push_back(instance);
        // The index of the instance just added, shared by all ranges of this node.
        auto const k = static_cast<std::int32_t>(frame.instances.size() - 1);
        for (ResidentRange const& range : resident.ranges) {
            SDL_GPUTexture* texture = nullptr;
            bool mipmapped = false;
            bool webp = false;
            // 0xFFFF marks a range without a texture; any other number past the model's textures
            // makes at() throw.
            if (range.texture != 0xFFFF) {
                std::size_t const t = range.texture;
                texture = mesh.textures.at(t).get();
                if (texture != nullptr) {
                    webp = model.textures.at(t).webp;
                    mipmapped = mesh.texture_flags.at(t);
                }
            }
            bool const present = texture != nullptr;
            // The two kinds of texture take opposite settings: WebP uses linear filtering, no
            // clamp and a fragment value of 0.5, while the others use clamp and indexed_point with
            // a value of 0. Without a texture both groups stay off, and so does the alpha test.
            gpu::TextureBinding binding;
            binding.texture = texture;
            binding.depth_test = 1;
            binding.depth_write = 1;
            binding.alpha_test = present ? 1 : 0;
            binding.linear_filter = present && webp ? 1 : 0;
            binding.clamp = present && !webp ? 1 : 0;
            binding.fragment_value = present && webp ? 0.5f : 0.0f;
            binding.mipmapped = mipmapped ? 1 : 0;
            binding.anisotropy = binding.mipmapped;
            binding.indexed_point = present && !webp ? 1 : 0;
            gpu::DrawBatch draw;
            draw.binding = binding;
            draw.first = range.first;
            draw.count = range.count;
            draw.mesh = resident.mesh;
            draw.projection = projection;
            draw.first_instance = k;
            draw.instance_count = 1;
            frame.draws.push_back(std::move(draw));
            // The tally takes a sixth of the range's count, so a count of 36 adds 6. An unsigned
            // sum that wraps comes out smaller than before, which is what the test looks for.
            std::uint32_t const added = range.count / 6;
            if (triangles + added < triangles) {
                throw std::runtime_error("Finale exceeds source triangle count capacity");
            }
            triangles += added;
        }
    }
    return triangles;
}

// Places a team car on the transporter. The offsets are 16.16 fixed point, so 34078 is about 0.52,
// and they run along the transporter's own axes: each is multiplied by the matching group of four
// in the matrix and added to the translation. The car therefore keeps its place however the
// transporter turns, and its rotation is the transporter's.
std::array<float, 16> finale_transporter_slot(std::array<float, 16> const& m, std::uint32_t rank)
{
    static constexpr std::array<std::array<std::int32_t, 3>, 3> offsets{{
        {-35127, 34078, 0},
        {-112984, 24838, 18677},
        {26017, 18022, 15400},
    }};
    if (rank > 2) {
        throw std::runtime_error("Finale transporter attachment requires rank0..2");
    }
    std::array<float, 16> out = m;
    for (std::size_t axis = 0; axis < 3; ++axis) {
        float const o = q16_to_float(offsets[rank][axis]);
        for (std::size_t c = 0; c < 4; ++c) {
            // The fourth component is included too; it changes nothing for a pose whose axes end
            // in 0.
            out[12 + c] += o * m[4 * axis + c];
        }
    }
    return out;
}

// Keeps pointers to both content objects, so they have to outlive the scene.
FinaleScene::FinaleScene(gpu::Renderer& renderer, TrackSceneContent const& content,
                         race::FinaleContent const& finale_content)
    : content_(&content), finale_content_(&finale_content),
      track_scene_(renderer, content, nullptr, nullptr, nullptr, {}, nullptr, nullptr, true, nullptr, nullptr)
{
}

FinaleScene::~FinaleScene()
{
    // Credit textures first, then the models' shares of the caches, then the track scene.
    for (gpu::TexturePtr& texture : credit_textures_) {
        texture.reset();
    }
    team_meshes_.clear();
    transporter_mesh_ = {};
    pace_car_mesh_ = {};
}

std::unique_ptr<FinaleScene> FinaleScene::create(gpu::Renderer& renderer, TrackSceneContent const& content,
                                                 race::FinaleContent const& finale_content,
                                                 std::uint32_t language,
                                                 std::filesystem::path const& font_directory)
{
    // Owned from the start, so an exception further down also releases the meshes already built.
    std::unique_ptr<FinaleScene> scene(new FinaleScene(renderer, content, finale_content));
    ModelTextures& textures = *scene->track_scene_.model_textures();
    ModelMeshes& meshes = *scene->track_scene_.model_meshes();
    scene->pace_car_mesh_ = build_finale_mesh(textures, meshes, finale_content.pace_car);
    scene->transporter_mesh_ = build_finale_mesh(textures, meshes, finale_content.transporter);
    scene->mega_fonts_ = is_mega(content.selection.detail);
    if (content.selection.track != 1 || language > 4) {
        throw std::runtime_error("Championship finale requires the finale circuit and original language0..4");
    }
    for (ModelContainer const& car : finale_content.team_cars) {
        scene->team_meshes_.push_back(build_finale_mesh(textures, meshes, car));
    }
    // Heading first, body second: draw_credits picks its credit texture by the same index.
    std::array<frontend::Font const*, 2> const fonts{&finale_content.heading_font, &finale_content.body_font};
    for (std::size_t f = 0; f < fonts.size(); ++f) {
        SurfacePtr surface{nullptr, &SDL_DestroySurface};
        // The upgraded detail loads its caption fonts from font_directory; otherwise the game's
        // own atlas is converted. Line widths are measured with the game's font in both cases.
        if (scene->mega_fonts_) {
            surface = f == 0
                          ? frontend::load_mega_caption_big_font(font_directory, 0xFFFFFFFFu, 0xFF000000u)
                          : frontend::load_mega_caption_small_font(font_directory, 0xFFFFFFFFu, 0xFF000000u);
        } else {
            if (fonts[f]->atlas() == nullptr) {
                throw std::logic_error("Font text requires a loaded font");
            }
            surface = convert_credit_atlas(fonts[f]->atlas());
        }
        scene->credit_textures_[f] = gpu::upload_surface(renderer, surface.get(), false, false);
    }
    return scene;
}

void FinaleScene::compose_frame(gpu::Frame& frame, race::FinaleRunSnapshot const& snapshot,
                                std::span<std::uint8_t const> flag_variants,
                                HorizonPresentation const& horizon, std::uint32_t width, std::uint32_t height,
                                bool mirror_horizontal, bool mirror_vertical)
{
    if (width == 0 || height == 0) {
        throw std::runtime_error("Championship finale requires a drawable viewport");
    }
    statistics_ = {};
    // Built anew for the real detail and viewport; the fixed projection used while blending is not
    // carried in the snapshot.
    PlayerView view;
    view.camera.matrix = snapshot.camera;
    default_scene_projection(view.camera.projection, content_->selection.detail, width, height);
    view.camera_position_q16 = snapshot.camera_position;
    view.has_camera_position_q16 = true;
    view.view = RaceCameraView::follow;
    view.hide_own_car = 1;
    Lighting const lighting = make_lighting(content_->selection);

    SceneDrawInputs inputs;
    inputs.view = &view;
    inputs.lighting = lighting;
    // The transporter takes the player's place in the track scene, while its own mesh is added
    // separately below.
    inputs.player = &snapshot.transporter;
    inputs.horizon = horizon_poses(horizon);
    // ChampionshipFinale::compose passes a snapshot and a horizon that are already blended, so the
    // fraction is 1 here.
    inputs.fraction = 1.0f;
    inputs.flag_variants = flag_variants;
    track_scene_.draw(frame, inputs);

    std::vector<Matrix4> nodes = car_model_transforms(finale_content_->pace_car.nodes, snapshot.pace_car, 3);
    statistics_.pace_car_triangles = draw_finale_mesh(frame, pace_car_mesh_, nodes, view, lighting);
    nodes = car_model_transforms(finale_content_->transporter.nodes, snapshot.transporter, 3);
    statistics_.transporter_triangles = draw_finale_mesh(frame, transporter_mesh_, nodes, view, lighting);
    for (std::uint32_t rank = 0; rank < 3; ++rank) {
        std::uint32_t const team = snapshot.teams[rank];
        // podium_teams halves driver numbers, so drivers 0..15 give teams 0..7; a number past the
        // loaded cars is refused before it is used as an index.
        if (team >= team_meshes_.size()) {
            throw std::runtime_error("Championship finale team is outside0..7");
        }
        // Taken from the pose of this very frame, so the team cars move together with the
        // transporter.
        Matrix4 const slot = finale_transporter_slot(snapshot.transporter.pose, rank);
        nodes = scene_model_transforms(finale_content_->team_cars[team].nodes, slot);
        statistics_.team_triangles[rank] = draw_finale_mesh(frame, team_meshes_[team], nodes, view, lighting);
    }

    // Mirrored before the credits are added, so that the text stays readable.
    if (mirror_horizontal) {
        mirror_frame_horizontally(frame, width);
    }
    if (mirror_vertical) {
        mirror_frame_vertically(frame, height);
    }
    // Marks where the credits begin, so that mark_overlays starts at their first batch and leaves
    // the scene's batches out.
    std::size_t const first_overlay = frame.draws.size();
    draw_credits(frame, snapshot, static_cast<float>(width), static_cast<float>(height));
    mark_overlays(frame, first_overlay);
}

void FinaleScene::draw_credits(gpu::Frame& frame, race::FinaleRunSnapshot const& snapshot, float width,
                               float height)
{
    // The credits are laid out on a 640 by 480 page, scaled by the smaller ratio and centred. At
    // 1920 by 1080 the scale is 2.25, the page becomes 1440 wide, ox is 240 and oy is 0.
    float const s = std::min(height / 480.0f, width / 640.0f);
    float const ox = (width - 640.0f * s) * 0.5f;
    float const oy = (height - 480.0f * s) * 0.5f;
    std::uint32_t q = 13107; // 0.2 in 16.16
    for (race::FinaleCreditLine const& line : snapshot.lines) {
        std::size_t const index = line.heading ? 0 : 1;
        frontend::Font const& font =
            line.heading ? finale_content_->heading_font : finale_content_->body_font;
        // q is a share of the page height in 16.16, widened to 64 bits before the product. The
        // starting 13107 times 480 is 6291360, which shifts down to row 95.
        auto const y = static_cast<std::int32_t>((static_cast<std::uint64_t>(q) * 480) >> 16);
        if (!line.text.empty()) {
            MeasuredLine const measured = measure_line(font, line.text);
            // Each glyph needs four vertices. The test comes before drawing, so a line that does
            // not fit adds nothing to the frame.
            if (frame.vertices.size() + 4 * measured.glyphs > 65'536) {
                throw std::runtime_error("Championship credits exceed native frame capacity");
            }
            std::int32_t const x = 320 - measured.width / 2;
            frontend::draw_font_text(frame, font, credit_textures_[index].get(), mega_fonts_, measured.text,
                                     static_cast<float>(x) * s + ox, static_cast<float>(y) * s + oy, s,
                                     0xFFFFFFFFu, true);
            statistics_.credit_glyphs += static_cast<std::uint32_t>(measured.glyphs);
        }
        // Also done for an empty line, which therefore leaves a gap. The next line lies one cell
        // height and 3 rows lower, plus 1310/65536 of the page, about 9.6 rows. From row 95 with a
        // cell height of 16, row 114 gives 15564, adding 1310 gives 16874, and the next line lands
        // on row 123.
        q = static_cast<std::uint32_t>(
                (static_cast<std::uint64_t>(static_cast<std::uint32_t>(font.cell_height() + y + 3)) << 16) /
                480) +
            1310;
    }
}

} // namespace varn::scene
