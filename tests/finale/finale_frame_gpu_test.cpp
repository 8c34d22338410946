// The championship finale drawn on the device: the finale circuit of the test data with the convoy and
// the team cars, the credit page over it, mirrored pictures and the frame's refusals.
#include "audio/service.hpp"
#include "finale/championship_finale.hpp"
#include "gpu/renderer.hpp"
#include "scene/draw/scene_projection.hpp"
#include "simulation/surface_roughness.hpp"
#include "tests/finale/finale_championship_fixture.hpp"
#include "tests/gpu/window_fixture.hpp"
#include "tests/support/clock_values.hpp"
#include "tests/support/error_text.hpp"

#include <SDL3/SDL.h>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

namespace varn::race {
namespace {

using test::error_text;

using test::ms;

// Opens a window and an offline audio service for each test and owns the finales that the test
// makes. They are held through unique_ptr, so a reference returned by make stays valid when a
// second finale is added and the vector grows.
class FinaleFrame : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // A fatal failure inside a helper returns from that helper alone. This wrapper also ends
        // SetUp, so no service is built on a renderer that failed to open.
        ASSERT_NO_FATAL_FAILURE(renderer.open(640, 480));
        service.emplace(audio::Settings{}, true);
    }
    void TearDown() override
    {
        // The finales use both the sounds of the service and the resources of the renderer, so
        // they must go first. Their data stays alive in datas until the fixture itself is
        // destroyed.
        finales.clear();
        service.reset();
        renderer.close();
    }

    // A finale running on its first credit page (4,080 ms in).
    ChampionshipFinale& make(bool showdown = false)
    {
        auto data = std::make_unique<test::FinaleData>(test::completed_championship(0, showdown));
        auto finale = std::make_unique<ChampionshipFinale>(*data->store, data->controller, random, &roughness,
                                                           3, 0, RaceCameraView::follow);
        // The scene and the sounds must both be in place before the finale runs and composes. The
        // empty timelines below are accepted because these tests do not follow the audio clock.
        finale->create_scene(*renderer, 0);
        finale->load_sounds(*service, *data->store);
        finale->set_running(1'000 * ms, true, {});
        finale->advance(5'080 * ms, {});
        datas.push_back(std::move(data));
        finales.push_back(std::move(finale));
        return *finales.back();
    }

    // The 2-D vertices of the credit glyphs of the last composed frame.
    static std::vector<gpu::Vertex> credit_vertices(ChampionshipFinale& finale)
    {
        gpu::Frame const& frame = finale.frame();
        std::vector<gpu::Vertex> out;
        for (gpu::DrawBatch const& draw : frame.draws) {
            // Credit glyphs are drawn without a mesh or dynamic geometry and use one of the
            // scene's two credit textures. Everything else in the frame is passed over.
            if (draw.mesh || draw.dynamic != 0 ||
                (draw.binding.texture != finale.scene()->credit_texture(0) &&
                 draw.binding.texture != finale.scene()->credit_texture(1))) {
                continue;
            }
            for (std::uint32_t i = 0; i < draw.count; ++i) {
                // Indices count from the draw's base vertex, so both offsets are needed. Vertices
                // come out in index order, and one shared by two triangles appears twice.
                out.push_back(frame.vertices[static_cast<std::size_t>(draw.base_vertex) +
                                             frame.indices[draw.first + i]]);
            }
        }
        return out;
    }

    gpu::test::WindowedRenderer renderer;
    std::optional<audio::Service> service;
    SourceRandom random{9};
    simulation::SurfaceRoughness roughness;
    std::vector<std::unique_ptr<test::FinaleData>> datas;
    std::vector<std::unique_ptr<ChampionshipFinale>> finales;
};

TEST_F(FinaleFrame, DrawsTheConvoyUnderTheCredits)
{
    ChampionshipFinale& finale = make();
    // Without lines on the current page, the glyph checks below would have nothing to look at.
    ASSERT_FALSE(finale.run().snapshot().lines.empty());
    gpu::Frame& frame = finale.compose(640, 480);
    scene::FinaleDrawStatistics const& drawn = finale.scene()->draw_statistics();
    // Each box vehicle: 24 body triangles and four wheels of two.
    EXPECT_EQ(drawn.pace_car_triangles, 32u);
    EXPECT_EQ(drawn.transporter_triangles, 32u);
    EXPECT_EQ(drawn.team_triangles, (std::array<std::uint32_t, 3>{32, 32, 32}));
    EXPECT_GT(drawn.credit_glyphs, 5u);

    // The credits are the overlay: every draw from the first glyph on, and nothing before.
    auto const first = std::find_if(frame.draws.begin(), frame.draws.end(), [&](gpu::DrawBatch const& d) {
        return d.binding.texture == finale.scene()->credit_texture(0) ||
               d.binding.texture == finale.scene()->credit_texture(1);
    });
    ASSERT_NE(first, frame.draws.end());
    EXPECT_TRUE(std::all_of(frame.draws.begin(), first,
                            [](gpu::DrawBatch const& d) { return d.after_resolve == 0; }));
    EXPECT_TRUE(
        std::all_of(first, frame.draws.end(), [](gpu::DrawBatch const& d) { return d.after_resolve == 1; }));
    std::vector<gpu::Vertex> const glyphs = credit_vertices(finale);
    ASSERT_FALSE(glyphs.empty());
    // At 640x480 the credits are not scaled, and vertices are placed half a pixel up from the
    // nominal line position.
    EXPECT_FLOAT_EQ(glyphs.front().y, 95.0f - 0.5f); // the first line at y = 95

    ASSERT_TRUE(renderer->draw(frame, false));
    std::vector<std::uint32_t> const pixels = renderer->read_back_window();
    ASSERT_EQ(pixels.size(), 640u * 480u);
    // The background colour as the window reads back: alpha 255, red 16, green 24 and blue 32 give
    // 0xFF101820. Any other pixel value counts as painted.
    std::uint32_t const clear = 0xFF000000u | 16u << 16 | 24u << 8 | 32u;
    auto const painted =
        std::count_if(pixels.begin(), pixels.end(), [&](std::uint32_t p) { return p != clear; });
    // A quarter of the window is 76,800 pixels, a low bar that an almost empty picture would still
    // miss.
    EXPECT_GT(painted, 640 * 480 / 4) << "the scene fills the window";
    // The first glyph shows: the kit font's pixels are neither transparent nor index 1, so black.
    int const gx = static_cast<int>((glyphs[0].x + glyphs[2].x) / 2);
    int const gy = static_cast<int>((glyphs[0].y + glyphs[2].y) / 2);
    bool black = false;
    // Searches a 7x7 block around the middle and stops at the first black pixel, so the test does
    // not hang on one exact pixel of the glyph.
    for (int dy = -3; dy <= 3 && !black; ++dy) {
        for (int dx = -3; dx <= 3 && !black; ++dx) {
            black = pixels[static_cast<std::size_t>((gy + dy) * 640 + gx + dx)] == 0xFF000000u;
        }
    }
    EXPECT_TRUE(black);
}

TEST_F(FinaleFrame, ScalesTheCreditsAndMirrorsOnlyThePicture)
{
    ChampionshipFinale& plain = make(false);
    ChampionshipFinale& mirrored = make(true);
    ASSERT_TRUE(mirrored.mirror_horizontal());
    (void)plain.compose(1280, 720);
    std::vector<gpu::Vertex> const a = credit_vertices(plain);
    ASSERT_FALSE(a.empty());
    // The scale is 720 / 480 = 1.5, so the line at 95 moves to 142.5, less the half pixel. The
    // canvas becomes 640 * 1.5 = 960 wide, which leaves (1280 - 960) / 2 = 160 pixels on each
    // side.
    EXPECT_FLOAT_EQ(a.front().y, 95.0f * 1.5f - 0.5f);
    EXPECT_GE(a.front().x, 160.0f); // inside the centred 960-wide canvas
    (void)mirrored.compose(1280, 720);
    std::vector<gpu::Vertex> const b = credit_vertices(mirrored);
    // The loop below indexes both lists by the size of the first, so unequal sizes have to end the
    // test here.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Exact equality is intended: mirroring is carried by the world projections and must not
        // touch the text, which would become unreadable.
        EXPECT_EQ(a[i].x, b[i].x) << i;
        EXPECT_EQ(a[i].y, b[i].y) << i;
    }
    EXPECT_TRUE(std::all_of(plain.frame().projections.begin(), plain.frame().projections.end(),
                            [](gpu::WorldProjection const& p) { return p.mirror_x == 0.0f; }));
    EXPECT_TRUE(std::all_of(mirrored.frame().projections.begin(), mirrored.frame().projections.end(),
                            [](gpu::WorldProjection const& p) { return p.mirror_x == 1.0f; }));
    EXPECT_TRUE(renderer->draw(mirrored.frame(), false));
}

TEST_F(FinaleFrame, RefusesWhatCannotBeDrawn)
{
    ChampionshipFinale& finale = make();
    EXPECT_EQ(error_text<std::runtime_error>([&] { finale.compose(0, 600); }),
              "Championship finale requires a drawable viewport");
    // This is a copy, so the impossible team number does not reach the running finale. The scene
    // is called directly below because compose offers no way to pass in a snapshot.
    FinaleRunSnapshot snapshot = finale.run().snapshot();
    snapshot.teams[1] = 8;
    scene::HorizonPresentation const horizon = finale.horizon().present(1.0f);
    EXPECT_EQ(error_text<std::runtime_error>([&] {
                  finale.scene()->compose_frame(finale.frame(), snapshot, finale.flags().node_variants(),
                                                horizon, 640, 480, false, false);
              }),
              "Championship finale team is outside0..7");
    EXPECT_EQ(finale.scene()->draw_statistics().transporter_triangles, 32u); // added before the refusal
}

TEST_F(FinaleFrame, OneProjectionPerViewAndAnInstancePerDrawnNode)
{
    ChampionshipFinale& finale = make();
    gpu::Frame frame;
    scene::PlayerView view;
    view.camera.matrix = finale.run().snapshot().camera;
    scene::default_scene_projection(view.camera.projection, 3, 640, 480);
    scene::Lighting const lighting = scene::make_lighting(finale.content().selection);
    ModelContainer model = finale.finale_content().pace_car;
    // Must be changed before the mesh is built from this model.
    model.nodes[2].variants = {0xFFFF}; // a wheel drawn by no mesh
    auto textures = std::make_shared<scene::ModelTextures>(*renderer);
    auto meshes = std::make_shared<scene::ModelMeshes>(*renderer);
    scene::FinaleMesh const mesh = scene::build_finale_mesh(*textures, *meshes, model);
    // An identity matrix for each node; the counts below do not depend on where the parts stand.
    std::vector<std::array<float, 16>> nodes(model.nodes.size(),
                                             {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    // The body has 24 triangles and the three remaining wheels two each, which makes 30.
    EXPECT_EQ(scene::draw_finale_mesh(frame, mesh, nodes, view, lighting), 30u);
    EXPECT_EQ(scene::draw_finale_mesh(frame, mesh, nodes, view, lighting), 30u);
    // The second draw uses the same view, so it shares the projection that the first one added,
    // while its instances are appended.
    EXPECT_EQ(frame.projections.size(), 1u);
    EXPECT_EQ(frame.instances.size(), 8u); // body and three wheels, twice
    EXPECT_EQ(frame.instances.front().flags, 16u);
    nodes.pop_back();
    // One matrix fewer than the model has nodes must throw and not read past the end.
    EXPECT_THROW(scene::draw_finale_mesh(frame, mesh, nodes, view, lighting), std::out_of_range);
}

} // namespace
} // namespace varn::race
