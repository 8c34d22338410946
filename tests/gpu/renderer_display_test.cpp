// The renderer on the software driver under a display: golden pixels through readback, batch
// merging, buffer growth, pipeline preparation, uploads and refusals.
#include "data/surface_ptr.hpp"
#include "gpu/alpha_test.hpp"
#include "gpu/check_sdl.hpp"
#include "gpu/renderer_impl.hpp"
#include "gpu/world_mesh.hpp"
#include "tests/gpu/rgba_texture.hpp"
#include "tests/support/error_text.hpp"
#include "window_fixture.hpp"

#include <array>
#include <atomic>
#include <cstring>
#include <gmock/gmock.h>
#include <stdexcept>
#include <string>

namespace varn::gpu::test {
namespace {

using ::testing::HasSubstr;
using RendererTest = WindowRenderer;
using varn::test::error_text;

constexpr std::uint32_t red = 0xff0000ffu; // memory order R, G, B, A
constexpr std::uint32_t green = 0xff00ff00u;
constexpr std::uint32_t blue = 0xffff0000u;
constexpr std::uint32_t white = 0xffffffffu;

// Readback form of a memory-order RGBA colour.
std::uint32_t xrgb(std::uint32_t rgba)
{
    return 0xff000000u | (rgba & 0xffu) << 16 | (rgba & 0xff00u) | (rgba >> 16 & 0xffu);
}

void resize(SDL_Window* window, int width, int height)
{
    ASSERT_TRUE(SDL_SetWindowSize(window, width, height));
    SDL_SyncWindow(window);
}

TEST_F(RendererTest, ClearColourAndTexturedQuadsReadBack)
{
    EXPECT_EQ(error_text([&] { renderer().read_back_window(); }),
              "No drawable frame is available for readback");

    TexturePtr texture = upload_rgba(renderer(), 2, 2, {red, green, blue, white});
    Frame frame;
    frame.clear_colour = {0x10 / 255.0f, 0x20 / 255.0f, 0x30 / 255.0f, 0.0f};
    TextureBinding textured;
    textured.texture = texture.get();
    frame.add_quad(white, 0xff000000u, 4, 4, 8, 8, 0.5f, textured);                // 2x2 texels, 4 px each
    frame.add_quad(0xff808080u, 0xff000000u, 20, 4, 4, 4, 0.5f, TextureBinding{}); // untextured, tinted
    // Untextured with a transparent colour: the alpha test still discards it, and without one it
    // is drawn as it is.
    TextureBinding tested;
    tested.alpha_test = 1;
    frame.add_quad(0x00808080u, 0xff000000u, 28, 4, 4, 4, 0.5f, tested);
    frame.add_quad(0x00808080u, 0xff000000u, 36, 4, 4, 4, 0.5f, TextureBinding{});
    ASSERT_TRUE(renderer().draw(frame, false));
    EXPECT_EQ(renderer().target_width(), 64u);
    EXPECT_EQ(renderer().target_height(), 48u);

    std::vector<std::uint32_t> const pixels = renderer().read_back_window();
    ASSERT_EQ(pixels.size(), 64u * 48u);
    auto at = [&](int x, int y) { return pixels[static_cast<std::size_t>(y) * 64 + x]; };
    EXPECT_EQ(at(0, 0), 0xff102030u); // clear colour; its alpha is dropped
    EXPECT_EQ(at(3, 4), 0xff102030u);
    EXPECT_EQ(at(4, 4), xrgb(red));
    EXPECT_EQ(at(7, 7), xrgb(red));
    EXPECT_EQ(at(8, 4), xrgb(green));
    EXPECT_EQ(at(11, 7), xrgb(green));
    EXPECT_EQ(at(4, 8), xrgb(blue));
    EXPECT_EQ(at(11, 11), xrgb(white));
    EXPECT_EQ(at(12, 11), 0xff102030u);
    EXPECT_EQ(at(20, 4), 0xff808080u);
    EXPECT_EQ(at(24, 4), 0xff102030u);
    EXPECT_EQ(at(29, 5), 0xff102030u);
    EXPECT_EQ(at(37, 5), 0xff808080u);
    EXPECT_EQ(renderer().statistics().gpu_draw_calls, 4u);
}

TEST_F(RendererTest, UiFrameIsFittedWithSideBars)
{
    resize(window(), 80, 48);
    Frame frame;
    frame.clear_colour = {0.0f, 0.0f, 1.0f, 1.0f};
    frame.add_quad(red, 0xff000000u, 0, 0, 640, 480, 0.5f, {});
    ASSERT_TRUE(renderer().draw(frame, true));
    ASSERT_EQ(renderer().target_width(), 80u);
    std::vector<std::uint32_t> pixels = renderer().read_back_window();
    EXPECT_EQ(pixels[7], 0xff0000ffu); // bar: clear colour
    EXPECT_EQ(pixels[8], xrgb(red));
    EXPECT_EQ(pixels[71], xrgb(red));
    EXPECT_EQ(pixels[72], 0xff0000ffu);

    // A backdrop is mirrored into the bars: its left texel beside the left edge, its right texel
    // beside the right edge.
    TexturePtr backdrop = upload_rgba(renderer(), 2, 1, {green, white});
    frame.backdrop = backdrop.get();
    ASSERT_TRUE(renderer().draw(frame, true));
    pixels = renderer().read_back_window();
    EXPECT_EQ(pixels[0], xrgb(green));
    EXPECT_EQ(pixels[7], xrgb(green));
    EXPECT_EQ(pixels[8], xrgb(red));
    EXPECT_EQ(pixels[72], xrgb(white));
    EXPECT_EQ(pixels[79], xrgb(white));

    // An alternative image replaces the whole frame on a window that is not 4:3, cover-fitted:
    // 2x1 texels scaled by 48 start at x = -8.
    frame.alternative_ui_image = {backdrop.get(), 2, 1, true};
    ASSERT_TRUE(renderer().draw(frame, true));
    pixels = renderer().read_back_window();
    EXPECT_EQ(pixels[0], xrgb(green));
    EXPECT_EQ(pixels[39], xrgb(green));
    EXPECT_EQ(pixels[40], xrgb(white));
    EXPECT_EQ(pixels[47 * 80 + 79], xrgb(white));
}

TEST_F(RendererTest, AWindowFormatAlternativeImageIsCopiedAtTheWindowSizeAndDrawnAtOthers)
{
    // A picture uploaded in the window's format: red left half, green right half, one blue texel;
    // decoded red-first or blue-first, it must show the same.
    for (SDL_PixelFormat const order : {SDL_PIXELFORMAT_ABGR8888, SDL_PIXELFORMAT_ARGB8888}) {
        SCOPED_TRACE(SDL_GetPixelFormatName(order));
        auto const texel = [order](std::uint32_t rgba) {
            return order == SDL_PIXELFORMAT_ABGR8888
                       ? rgba
                       : (rgba & 0xff00ff00u) | (rgba >> 16 & 0xffu) | (rgba & 0xffu) << 16;
        };
        resize(window(), 80, 48);
        SDL_Surface* const picture = SDL_CreateSurface(80, 48, order);
        ASSERT_NE(picture, nullptr);
        for (int y = 0; y < 48; ++y) {
            auto* const row =
                reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(picture->pixels) +
                                                 static_cast<std::ptrdiff_t>(y) * picture->pitch);
            for (int x = 0; x < 80; ++x) {
                row[x] = texel(x == 5 && y == 7 ? blue : x < 40 ? red : green);
            }
        }
        TexturePtr image = upload_window_picture(renderer(), picture);
        SDL_DestroySurface(picture);
        Frame frame;
        frame.add_quad(white, 0xff000000u, 0, 0, 640, 480, 0.5f, {});
        frame.alternative_ui_image = {image.get(), 80, 48, true, true};

        // At its own size it is copied texel for texel, with no draw.
        ASSERT_TRUE(renderer().draw(frame, true));
        std::vector<std::uint32_t> pixels = renderer().read_back_window();
        ASSERT_EQ(pixels.size(), 80u * 48u);
        EXPECT_EQ(pixels[0], xrgb(red));
        EXPECT_EQ(pixels[7 * 80 + 5], xrgb(blue));
        EXPECT_EQ(pixels[47 * 80 + 39], xrgb(red));
        EXPECT_EQ(pixels[40], xrgb(green));
        EXPECT_EQ(pixels[47 * 80 + 79], xrgb(green));
        EXPECT_EQ(renderer().statistics().gpu_draw_calls, 0u);

        // At twice the size the same texture is cover-fitted by a drawn quad.
        resize(window(), 160, 96);
        ASSERT_TRUE(renderer().draw(frame, true));
        pixels = renderer().read_back_window();
        ASSERT_EQ(pixels.size(), 160u * 96u);
        EXPECT_EQ(pixels[0], xrgb(red));
        EXPECT_EQ(pixels[15 * 160 + 11], xrgb(blue));
        EXPECT_EQ(pixels[95 * 160 + 79], xrgb(red));
        EXPECT_EQ(pixels[95 * 160 + 80], xrgb(green));
        EXPECT_EQ(renderer().statistics().gpu_draw_calls, 1u);
    }
}

TEST_F(RendererTest, UiBackgroundImageFillsTheWindowBehindTheLogicalFrame)
{
    // 80x48: scale 0.1, the logical frame at x 8..72. The background image covers the window and
    // the logical coordinates span the whole window: logical x -80..720.
    resize(window(), 80, 48);
    TexturePtr background = upload_rgba(renderer(), 1, 1, {green});
    Frame frame;
    frame.clear_colour = {0.0f, 0.0f, 1.0f, 1.0f};
    frame.ui_background_image = {background.get(), 1, 1, true};
    frame.add_quad(red, 0xff000000u, 0, 0, 320, 480, 0.5f, {});
    frame.add_quad(white, 0xff000000u, -80, 0, 40, 480, 0.5f, {}); // left of the logical frame
    ASSERT_TRUE(renderer().draw(frame, true));
    std::vector<std::uint32_t> const pixels = renderer().read_back_window();
    ASSERT_EQ(pixels.size(), 80u * 48u);
    EXPECT_EQ(pixels[0], xrgb(white));
    EXPECT_EQ(pixels[3], xrgb(white));
    EXPECT_EQ(pixels[4], xrgb(green));
    EXPECT_EQ(pixels[7], xrgb(green));
    EXPECT_EQ(pixels[8], xrgb(red));
    EXPECT_EQ(pixels[47 * 80 + 39], xrgb(red));
    EXPECT_EQ(pixels[47 * 80 + 40], xrgb(green));
    EXPECT_EQ(pixels[79], xrgb(green));
    EXPECT_EQ(renderer().statistics().gpu_draw_calls, 2u); // the background and the merged quads
}

TEST_F(RendererTest, ClippedBatchesDrawRelativeToTheirRectangle)
{
    Frame frame;
    frame.clear_colour = {0.0f, 0.0f, 0.0f, 1.0f};
    // Inside the clip rectangle at (32, 8), 16x8, coordinates start at its corner, and what
    // passes its edges is cut off.
    frame.add_quad(red, 0xff000000u, 4, 2, 8, 4, 0.5f, {});
    frame.draws.back().clip = ClipRect{32, 8, 16, 8};
    frame.add_quad(blue, 0xff000000u, 12, 6, 20, 20, 0.5f, {});
    frame.draws.back().clip = ClipRect{32, 8, 16, 8};
    frame.add_quad(green, 0xff000000u, 2, 2, 4, 4, 0.5f, {}); // back in target pixels
    ASSERT_TRUE(renderer().draw(frame, false));
    std::vector<std::uint32_t> const pixels = renderer().read_back_window();
    auto at = [&](int x, int y) { return pixels[static_cast<std::size_t>(y) * 64 + x]; };
    EXPECT_EQ(at(35, 10), 0xff000000u);
    EXPECT_EQ(at(36, 10), xrgb(red));
    EXPECT_EQ(at(43, 13), xrgb(red));
    EXPECT_EQ(at(44, 13), 0xff000000u);
    EXPECT_EQ(at(43, 14), 0xff000000u);
    EXPECT_EQ(at(44, 14), xrgb(blue));
    EXPECT_EQ(at(47, 15), xrgb(blue));
    EXPECT_EQ(at(48, 15), 0xff000000u);
    EXPECT_EQ(at(47, 16), 0xff000000u);
    EXPECT_EQ(at(1, 2), 0xff000000u);
    EXPECT_EQ(at(2, 2), xrgb(green));
    EXPECT_EQ(at(5, 5), xrgb(green));
    EXPECT_EQ(at(6, 6), 0xff000000u);
    EXPECT_EQ(renderer().statistics().gpu_scissor_changes, 2u);
    EXPECT_EQ(renderer().statistics().gpu_viewport_changes, 2u);
}

TEST_F(RendererTest, AnisotropicSamplingOnlyForSceneBatchesBeforeTheResolve)
{
    TexturePtr texture = upload_rgba(renderer(), 1, 1, {green});
    TextureBinding binding;
    binding.texture = texture.get();
    binding.mipmapped = 1;
    binding.anisotropy = 2;
    Frame frame;
    frame.add_quad(white, 0xff000000u, 0, 0, 4, 4, 0.5f, binding);
    ASSERT_TRUE(renderer().draw(frame, false));
    EXPECT_EQ(renderer().statistics().gpu_anisotropic_draw_calls, 1u);
    EXPECT_EQ(renderer().statistics().gpu_mipmapped_draw_calls, 1u);
    EXPECT_EQ(renderer().read_back_window()[0], xrgb(green));
    ASSERT_TRUE(renderer().draw(frame, true));
    EXPECT_EQ(renderer().statistics().gpu_anisotropic_draw_calls, 0u);
    EXPECT_EQ(renderer().statistics().gpu_mipmapped_draw_calls, 1u);
    frame.draws[0].after_resolve = 1;
    ASSERT_TRUE(renderer().draw(frame, false));
    EXPECT_EQ(renderer().statistics().gpu_anisotropic_draw_calls, 0u);
}

TEST_F(RendererTest, SceneFramesDrawOverTheFrameBeforeLast)
{
    std::uint32_t const clears[] = {red, green, blue, white};
    std::vector<std::uint32_t> corner;
    for (std::uint32_t clear : clears) {
        Frame frame;
        frame.kind = FrameKind::scene;
        frame.allow_multisample = 1; // honoured only where the device supports 2x
        frame.clear_colour = {(clear & 0xff) / 255.0f, (clear >> 8 & 0xff) / 255.0f,
                              (clear >> 16 & 0xff) / 255.0f, 1};
        frame.add_quad(0xff000000u, 0xff000000u, 0, 0, 1, 1, 0.5f, {});
        ASSERT_TRUE(renderer().draw(frame, false));
        EXPECT_EQ(renderer().statistics().gpu_samples, renderer().msaa_supported() ? 2u : 1u);
        std::vector<std::uint32_t> const pixels = renderer().read_back_window();
        EXPECT_EQ(pixels[0], 0xff000000u);
        corner.push_back(pixels[63]);
    }
    // Frames 1 and 2 clear; frames 3 and 4 keep the picture of two frames earlier.
    EXPECT_EQ(corner, (std::vector<std::uint32_t>{xrgb(red), xrgb(green), xrgb(red), xrgb(green)}));

    // A plain frame clears again.
    Frame plain;
    plain.clear_colour = {1, 1, 1, 1};
    plain.add_quad(0xff000000u, 0xff000000u, 0, 0, 1, 1, 0.5f, {});
    ASSERT_TRUE(renderer().draw(plain, false));
    EXPECT_EQ(renderer().read_back_window()[63], xrgb(white));
}

TEST_F(RendererTest, ThousandQuadsOfOneTextureAreOneDraw)
{
    TexturePtr texture = upload_rgba(renderer(), 1, 1, {green});
    TextureBinding binding;
    binding.texture = texture.get();
    binding.blend = 1;
    Frame frame;
    for (int i = 0; i < 1000; ++i) {
        frame.add_quad(white, 0xff000000u, float(i % 64), float(i / 64), 1, 1, 0.5f, binding);
    }
    ASSERT_TRUE(renderer().draw(frame, false));
    FrameStatistics const& stats = renderer().statistics();
    EXPECT_EQ(stats.gpu_draw_calls, 1u);
    EXPECT_EQ(stats.gpu_pipeline_binds, 1u);
    EXPECT_EQ(stats.gpu_sampler_binds, 1u);
    EXPECT_EQ(renderer().read_back_window()[999], xrgb(green));

    frame.draws[500].binding.texture = nullptr;
    ASSERT_TRUE(renderer().draw(frame, false));
    EXPECT_EQ(renderer().statistics().gpu_draw_calls, 3u);
}

TEST_F(RendererTest, BuffersStartAtTheirReserveThenGrowByHalfAndNeverShrink)
{
    Frame small;
    small.add_quad(white, 0xff000000u, 0, 0, 1, 1, 0.5f, {});
    ASSERT_TRUE(renderer().draw(small, false));
    EXPECT_EQ(renderer().statistics().vertex_buffer_capacity, frame_buffer_reserve.vertex);

    Frame large;
    std::uint64_t const quads = frame_buffer_reserve.vertex / (4 * sizeof(Vertex)) + 1;
    for (std::uint64_t i = 0; i < quads; ++i) {
        large.add_quad(white, 0xff000000u, 0, 0, 1, 1, 0.5f, {});
    }
    std::uint64_t const bytes = large.vertices.size() * sizeof(Vertex);
    ASSERT_TRUE(renderer().draw(large, false));
    EXPECT_EQ(renderer().statistics().gpu_buffer_growths, 1u);
    EXPECT_EQ(renderer().statistics().vertex_buffer_capacity, bytes + bytes / 2);

    ASSERT_TRUE(renderer().draw(small, false));
    EXPECT_EQ(renderer().statistics().gpu_buffer_growths, 0u);
    EXPECT_EQ(renderer().statistics().vertex_buffer_capacity, bytes + bytes / 2);
}

TEST_F(RendererTest, RefusedFrameLeavesTheLastImage)
{
    Frame good;
    good.clear_colour = {1, 0, 0, 1};
    good.add_quad(white, 0xff000000u, 0, 0, 1, 1, 0.5f, {});
    ASSERT_TRUE(renderer().draw(good, false));

    Frame bad = good;
    bad.draws[0].count = 12; // past the indices
    bad.clear_colour = {0, 1, 0, 1};
    EXPECT_EQ(error_text([&] { renderer().draw(bad, false); }),
              "2-D draw requires an index range and vertices within the frame");
    EXPECT_EQ(error_text([&] { renderer().draw(Frame{}, false); }), "Empty GPU frame");
    EXPECT_EQ(renderer().read_back_window()[10], xrgb(red));
}

TEST_F(RendererTest, PreparesEachMissingPipelineOnceWithProgress)
{
    Frame frame;
    TextureBinding blended;
    blended.blend = 1;
    for (int i = 0; i < 50; ++i) {
        frame.add_quad(white, 0xff000000u, 0, 0, 1, 1, 0.5f, blended);
    }
    frame.ui_background_image = {reinterpret_cast<SDL_GPUTexture*>(1), 1, 1, true};
    int calls = 0;
    std::int64_t const before = renderer().live_objects()[ObjectKind::pipeline];
    renderer().prepare_pipelines(frame, false, [&] { ++calls; });
    EXPECT_GE(calls, 1);
    // An untextured draw makes its pipeline of the untextured program and, for the same state drawn
    // with a texture, those of the plain and the indexed program; the background image is the
    // renderer's own, textured and never indexed, and makes only itself.
    EXPECT_TRUE(renderer().has_pipeline(2));
    EXPECT_TRUE(renderer().has_pipeline(2 + 8192));
    EXPECT_TRUE(renderer().has_pipeline(background_pipeline_key));
    EXPECT_FALSE(renderer().has_pipeline(background_pipeline_key + 8192));
    EXPECT_FALSE(renderer().has_pipeline(seed_pipeline_key));
    EXPECT_EQ(renderer().live_objects()[ObjectKind::pipeline], before + 4);
    EXPECT_NE(impl().pipelines[pipeline_slot(2, false)], nullptr);
    EXPECT_NE(impl().pipelines[pipeline_slot(2 + 8192, false)], nullptr);
    SDL_GPUGraphicsPipeline* const prepared = impl().pipelines[pipeline_slot(2, true)].get();
    ASSERT_NE(prepared, nullptr);

    calls = 0;
    renderer().prepare_pipelines(frame, false, [&] { ++calls; });
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(renderer().pipeline_for(blended, false, false, false, false), prepared);
    TextureBinding indexed_linear = blended;
    indexed_linear.indexed_linear = 1;
    // The untextured program reads no texel: both sampling forms share its pipeline.
    EXPECT_EQ(renderer().pipeline_for(indexed_linear, false, false, false, false), prepared);
    EXPECT_EQ(renderer().live_objects()[ObjectKind::pipeline], before + 4);

    // A binding that asks for depth writes without the depth test keeps its own slot.
    TextureBinding write_only;
    write_only.depth_write = 1;
    write_only.lines = 1;
    EXPECT_NE(renderer().pipeline_for(write_only, false, false, false, false), nullptr);
    EXPECT_TRUE(renderer().has_pipeline(8 + 16));
}

TEST_F(RendererTest, WorkerFailureLeavesEveryRequestedSlotEmpty)
{
    Frame frame;
    unsigned const keys[] = {1, 2, 3, 4, 5};
    for (unsigned key : keys) {
        TextureBinding binding;
        binding.depth_test = key & 1;
        binding.blend = (key >> 1) & 1;
        binding.wireframe = (key >> 2) & 1;
        frame.add_quad(white, 0xff000000u, 0, 0, 1, 1, 0.5f, binding);
    }
    std::atomic<int> built{0};
    impl().fail_pipeline = [&built](unsigned) { return ++built == 3; };
    std::string const message = error_text([&] { renderer().prepare_pipelines(frame, false, {}); });
    EXPECT_THAT(message, HasSubstr("Create GPU resource: "));
    for (unsigned key : keys) {
        EXPECT_FALSE(renderer().has_pipeline(key)) << key;
        EXPECT_FALSE(renderer().has_pipeline(key + 8192)) << key;
    }

    // The same failure through drawing is refused before any GPU work.
    built = 0;
    EXPECT_THAT(error_text([&] { renderer().draw(frame, false); }), HasSubstr("Create GPU resource: "));
    impl().fail_pipeline = nullptr;
    EXPECT_TRUE(renderer().draw(frame, false));
}

TEST_F(RendererTest, ProgressExceptionsEndThePreparation)
{
    Frame frame;
    TextureBinding binding;
    binding.additive = 1;
    binding.blend = 1;
    frame.add_quad(white, 0xff000000u, 0, 0, 1, 1, 0.5f, binding);
    EXPECT_EQ(error_text([&] {
                  renderer().prepare_pipelines(frame, false, [] { throw std::runtime_error("cancelled"); });
              }),
              "cancelled");
    EXPECT_FALSE(renderer().has_pipeline(2 + 32));
    EXPECT_FALSE(renderer().has_pipeline(2 + 32 + 8192));
}

TEST_F(RendererTest, UploadRingReusesSlotsAfterTheirFence)
{
    Renderer::Impl& r = impl();
    std::uint64_t const start = r.upload_index; // the white texture used slot 0
    UploadSlot* slots[4];
    for (UploadSlot*& slot : slots) {
        slot = &renderer().acquire_upload_slot(64, "ring test");
        slot->fence.reset();
    }
    EXPECT_EQ(slots[3], slots[0]);
    EXPECT_EQ(r.upload_index, (start + 4) % 3);

    UploadSlot& grown = renderer().acquire_upload_slot(4096, "ring test");
    EXPECT_EQ(grown.capacity, 4096u);
    SDL_GPUTransferBuffer* const buffer = grown.buffer.get();
    renderer().acquire_upload_slot(1, "ring test");
    renderer().acquire_upload_slot(1, "ring test");
    UploadSlot& again = renderer().acquire_upload_slot(16, "ring test");
    EXPECT_EQ(&again, &grown);
    EXPECT_EQ(again.capacity, 4096u);
    EXPECT_EQ(again.buffer.get(), buffer);
}

TEST_F(RendererTest, ModelLightingIsUploadedOnce)
{
    std::vector<std::int16_t> table(4096);
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i] = static_cast<std::int16_t>(i / 4);
    }
    EXPECT_EQ(error_text([&] { renderer().upload_model_lighting(table.data(), 4095); }),
              "Model lighting requires the recovered 4096-entry angle table");
    EXPECT_EQ(renderer().model_lighting(), nullptr);
    renderer().upload_model_lighting(table.data(), table.size());
    SDL_GPUBuffer* const buffer = renderer().model_lighting();
    ASSERT_NE(buffer, nullptr);
    renderer().upload_model_lighting(table.data(), table.size());
    EXPECT_EQ(renderer().model_lighting(), buffer);
    table[7] = -1;
    EXPECT_EQ(error_text([&] { renderer().upload_model_lighting(table.data(), table.size()); }),
              "Model lighting table cannot change after upload");
    EXPECT_EQ(renderer().model_lighting_table()[7], 1);
}

TEST_F(RendererTest, PresentationModes)
{
    EXPECT_TRUE(renderer().set_vsync(true));
    bool const immediate =
        SDL_WindowSupportsGPUPresentMode(renderer().device(), window(), SDL_GPU_PRESENTMODE_IMMEDIATE);
    EXPECT_EQ(renderer().set_vsync(false), !immediate);
}

// World geometry: a camera looking down +z with clip x = x, clip y = y, clip w = z.
WorldProjection straight_camera()
{
    WorldProjection projection;
    for (int i = 0; i < 4; ++i) {
        projection.view[i * 5] = 1.0f;
    }
    projection.scale_x = 1.0f;
    projection.scale_y = 1.0f;
    projection.depth_scale = 0.5f;
    projection.depth_offset = 0.0f;
    return projection;
}

DynamicVertex corner(float x, float y, std::uint32_t colour)
{
    DynamicVertex v;
    v.x = x;
    v.y = y;
    v.z = 1.0f;
    v.colour = colour;
    return v;
}

TEST_F(RendererTest, DrawsResidentMeshesAndDynamicGeometry)
{
    // Left half: a resident triangle pair in green; right half: dynamic triangles in blue.
    std::vector<DynamicVertex> quad = {corner(-1, 1, green), corner(0, 1, green),  corner(0, -1, green),
                                       corner(-1, 1, green), corner(0, -1, green), corner(-1, -1, green)};
    EXPECT_EQ(error_text([&] { WorldMesh::create(renderer(), std::vector<DynamicVertex>(4), {}); }),
              "World mesh requires complete triangles within GPU address capacity");
    std::shared_ptr<WorldMesh> mesh = WorldMesh::create(renderer(), quad, {});
    EXPECT_EQ(mesh->vertex_count(), 6u);

    Frame frame;
    frame.clear_colour = {0, 0, 0, 1};
    frame.projections.push_back(straight_camera());
    DrawBatch resident;
    resident.mesh = mesh;
    resident.first = 0;
    resident.count = 12;
    frame.draws.push_back(resident);
    frame.triangle_corners = {corner(0, 1, blue), corner(1, 1, blue), corner(1, -1, blue)};
    DrawBatch dynamic;
    dynamic.dynamic = 1;
    dynamic.count = 6;
    frame.draws.push_back(dynamic);
    ASSERT_TRUE(renderer().draw(frame, false));
    EXPECT_EQ(renderer().statistics().gpu_world_draw_calls, 2u);
    EXPECT_EQ(renderer().statistics().gpu_dynamic_draw_calls, 1u);

    std::vector<std::uint32_t> const pixels = renderer().read_back_window();
    EXPECT_EQ(pixels[10 * 64 + 5], xrgb(green));
    EXPECT_EQ(pixels[40 * 64 + 20], xrgb(green));
    EXPECT_EQ(pixels[2 * 64 + 60], xrgb(blue));   // upper right lies inside the dynamic triangle
    EXPECT_EQ(pixels[45 * 64 + 34], 0xff000000u); // lower left of the right half does not
}

TEST_F(RendererTest, AFarBackdropShowsOnlyWhereNothingWasDrawnEvenBehindTheFarthestWorld)
{
    // Left half: a resident quad so far that at the whole depth range it would store the cleared
    // depth; upper right: a near blue triangle; then a red backdrop over the whole view.
    std::vector<DynamicVertex> quad = {corner(-1, 1, green), corner(0, 1, green),  corner(0, -1, green),
                                       corner(-1, 1, green), corner(0, -1, green), corner(-1, -1, green)};
    std::shared_ptr<WorldMesh> mesh = WorldMesh::create(renderer(), quad, {});
    Frame frame;
    frame.clear_colour = {0, 0, 0, 1};
    WorldProjection far = straight_camera();
    far.depth_scale = 0.999995f; // 65534.67 of 65535
    frame.projections = {far, straight_camera()};
    DrawBatch resident;
    resident.mesh = mesh;
    resident.count = 12;
    resident.binding.depth_test = 1;
    resident.binding.depth_write = 1;
    frame.draws.push_back(resident);
    frame.triangle_corners = {corner(0, 1, blue), corner(1, 1, blue), corner(1, -1, blue),
                              corner(-1, 1, red), corner(1, 1, red),  corner(1, -1, red),
                              corner(-1, 1, red), corner(1, -1, red), corner(-1, -1, red)};
    DrawBatch near;
    near.dynamic = 1;
    near.count = 6;
    near.projection = 1;
    near.binding = resident.binding;
    frame.draws.push_back(near);
    DrawBatch backdrop = near;
    backdrop.first = 6;
    backdrop.count = 12;
    backdrop.binding.depth_write = 0;
    backdrop.binding.depth_far = 1;
    frame.draws.push_back(backdrop);
    ASSERT_TRUE(renderer().draw(frame, false));

    std::vector<std::uint32_t> const pixels = renderer().read_back_window();
    EXPECT_EQ(pixels[10 * 64 + 5], xrgb(green));
    EXPECT_EQ(pixels[40 * 64 + 20], xrgb(green));
    EXPECT_EQ(pixels[2 * 64 + 60], xrgb(blue));
    EXPECT_EQ(pixels[45 * 64 + 34], xrgb(red));
}

TEST_F(RendererTest, DrawsModelInstancesWithTheirClipMatrices)
{
    std::vector<std::int16_t> table(4096, 1024); // full brightness for any facing
    renderer().upload_model_lighting(table.data(), table.size());
    std::vector<DynamicVertex> triangle = {corner(-1, 1, white), corner(0, 1, white), corner(-1, 0, white)};
    std::vector<MeshAttribute> attributes(3);
    for (MeshAttribute& a : attributes) {
        a.normal[2] = -1.0f;
    }
    std::shared_ptr<WorldMesh> mesh = WorldMesh::create(renderer(), triangle, attributes);

    Frame frame;
    frame.clear_colour = {0, 0, 0, 1};
    frame.projections.push_back(straight_camera());
    for (float shift : {0.0f, 1.0f}) {
        ModelInstance instance;
        for (int i = 0; i < 4; ++i) {
            instance.transform[i * 5] = 1.0f;
        }
        instance.transform[12] = shift; // moves the second copy right
        instance.lighting = {0.0f, 0.0f, 1.0f, 1.0f};
        frame.instances.push_back(instance);
    }
    DrawBatch batch;
    batch.mesh = mesh;
    batch.count = 6;
    batch.first_instance = 0;
    batch.instance_count = 2;
    frame.draws.push_back(batch);
    ASSERT_TRUE(renderer().draw(frame, false));
    EXPECT_EQ(renderer().statistics().gpu_model_draw_calls, 1u);
    EXPECT_EQ(renderer().statistics().gpu_model_instances, 2u);
    EXPECT_EQ(renderer().statistics().gpu_instanced_draw_calls, 1u);

    std::vector<std::uint32_t> const pixels = renderer().read_back_window();
    EXPECT_EQ(pixels[2 * 64 + 2], xrgb(white));
    EXPECT_EQ(pixels[2 * 64 + 34], xrgb(white));
    EXPECT_EQ(pixels[40 * 64 + 2], 0xff000000u);
}

TEST_F(RendererTest, PreparesAMeshsStateWithTheVertexProgramOfModelsToo)
{
    // A mesh drawn as model instances takes the model vertex program (key bit 16384), the rest of
    // the world the program without models; a state prepared for one is prepared for the other, so
    // that a race drawing it the other way later makes no pipeline then.
    std::vector<std::int16_t> table(4096, 1024);
    renderer().upload_model_lighting(table.data(), table.size());
    std::vector<DynamicVertex> triangle = {corner(-1, 1, white), corner(0, 1, white), corner(-1, 0, white)};
    std::shared_ptr<WorldMesh> mesh = WorldMesh::create(renderer(), triangle, std::vector<MeshAttribute>(3));
    Frame frame;
    frame.clear_colour = {0, 0, 0, 1};
    frame.projections.push_back(straight_camera());
    DrawBatch resident;
    resident.mesh = mesh;
    resident.count = 6;
    resident.binding.depth_test = 1;
    frame.draws.push_back(resident);
    std::int64_t const before = renderer().live_objects()[ObjectKind::pipeline];
    renderer().prepare_pipelines(frame, false, {});
    unsigned const key = 1 + 512;
    EXPECT_TRUE(renderer().has_pipeline(key));
    EXPECT_TRUE(renderer().has_pipeline(key + 16384));
    std::int64_t const prepared = renderer().live_objects()[ObjectKind::pipeline];
    EXPECT_GT(prepared, before);

    ModelInstance instance;
    for (int i = 0; i < 4; ++i) {
        instance.transform[i * 5] = 1.0f;
    }
    instance.lighting = {0.0f, 0.0f, 1.0f, 1.0f};
    frame.instances.push_back(instance);
    frame.draws[0].first_instance = 0;
    ASSERT_TRUE(renderer().draw(frame, false));
    EXPECT_EQ(renderer().statistics().gpu_model_draw_calls, 1u);
    EXPECT_EQ(renderer().live_objects()[ObjectKind::pipeline], prepared);
    EXPECT_EQ(renderer().read_back_window()[2 * 64 + 2], xrgb(white));
}

// A world quad over the window of a 4x1 keyed palette texture (index 0 red, 1 green, 2 blue, 3
// white), alpha-tested as the terrain and the car bodies are. It takes a program without the test
// only where the test could discard nothing: every texel and every corner's colour opaque and a
// cut-off under one; the pipeline it takes was made ahead; and whatever the test would cut out
// shows the clear colour.
TEST_F(RendererTest, AWorldDrawDropsItsAlphaTestOnlyWhereItCouldDiscardNothing)
{
    std::vector<std::int16_t> table(4096, 1024);
    renderer().upload_model_lighting(table.data(), table.size());
    SurfacePtr const surface = adopt_surface(SDL_CreateSurface(4, 1, SDL_PIXELFORMAT_INDEX8));
    ASSERT_NE(surface, nullptr);
    SDL_Palette* const palette = SDL_CreateSurfacePalette(surface.get());
    ASSERT_NE(palette, nullptr);
    SDL_Color const colours[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    ASSERT_TRUE(SDL_SetPaletteColors(palette, colours, 0, 4));
    auto texture_of = [&](std::array<std::uint8_t, 4> const& indices) {
        std::memcpy(surface->pixels, indices.data(), indices.size());
        return upload_surface(renderer(), surface.get(), true, false);
    };
    TexturePtr const opaque = texture_of({1, 2, 3, 1});
    TexturePtr const holed = texture_of({1, 0, 3, 1}); // one texel keyed transparent
    // A model's mesh has the attributes that instances read; a plain one has none.
    auto corners_of = [](std::uint32_t colour) {
        std::vector<DynamicVertex> corners = {corner(-1, 1, colour), corner(1, 1, colour),
                                              corner(1, -1, colour), corner(-1, 1, colour),
                                              corner(1, -1, colour), corner(-1, -1, colour)};
        for (DynamicVertex& c : corners) {
            c.u = (c.x + 1.0f) / 2.0f;
            c.v = 0.5f;
        }
        return corners;
    };
    auto quad = [&](std::uint32_t colour, bool model) {
        std::vector<MeshAttribute> attributes(model ? 6 : 0);
        for (MeshAttribute& a : attributes) {
            a.normal[2] = -1.0f;
        }
        return WorldMesh::create(renderer(), corners_of(colour), attributes);
    };
    std::shared_ptr<WorldMesh> const full = quad(white, false);
    std::shared_ptr<WorldMesh> const faded = quad(0x40ffffffu, false);
    std::shared_ptr<WorldMesh> const model = quad(white, true);

    std::uint32_t const clear = 0xff000000u;
    std::array<std::uint32_t, 4> const whole = {xrgb(green), xrgb(blue), xrgb(white), xrgb(green)};
    std::array<std::uint32_t, 4> const holes = {xrgb(green), clear, xrgb(white), xrgb(green)};
    std::array<std::uint32_t, 4> const none = {clear, clear, clear, clear};
    struct Case {
        char const* name;
        SDL_GPUTexture* texture;
        std::shared_ptr<WorldMesh> mesh;
        float cut_off;
        std::uint8_t indexed;
        int instance_flags; // -1: no instances
        bool tested;
        std::array<std::uint32_t, 4> pixels;
        std::uint32_t dynamic_colour = 0; // without a mesh: the frame's triangles in this colour
    };
    Case const cases[] = {
        {"opaque, indexed", opaque.get(), full, 0.0f, 1, -1, false, whole},
        {"opaque, direct", opaque.get(), full, 0.0f, 0, -1, false, whole},
        {"opaque, an instance", opaque.get(), model, 0.5f, 1, 0, false, whole},
        {"one texel transparent, indexed", holed.get(), full, 0.0f, 1, -1, true, holes},
        {"one texel transparent, direct", holed.get(), full, 0.0f, 0, -1, true, holes},
        {"colours at a quarter", opaque.get(), faded, 0.5f, 1, -1, true, none},
        {"an instance at half alpha", opaque.get(), model, 0.5f, 1, instance_half_alpha, true, none},
        {"cut-off at one", opaque.get(), full, 1.0f, 1, -1, true, none},
        {"dynamic, opaque", opaque.get(), nullptr, 0.5f, 1, -1, false, whole, white},
        {"dynamic, colours at a quarter", opaque.get(), nullptr, 0.5f, 1, -1, true, none, 0x40ffffffu},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Frame frame;
        frame.clear_colour = {0, 0, 0, 1};
        frame.projections.push_back(straight_camera());
        DrawBatch batch;
        batch.mesh = c.mesh;
        batch.count = 12;
        if (c.mesh == nullptr) {
            batch.dynamic = 1;
            frame.triangle_corners = corners_of(c.dynamic_colour);
        }
        batch.binding.texture = c.texture;
        batch.binding.depth_test = 1;
        batch.binding.depth_write = 1;
        batch.binding.clamp = 1;
        batch.binding.alpha_test = 1;
        batch.binding.fragment_value = c.cut_off;
        batch.binding.indexed_point = c.indexed;
        if (c.instance_flags >= 0) {
            ModelInstance instance;
            for (int i = 0; i < 4; ++i) {
                instance.transform[i * 5] = 1.0f;
            }
            instance.lighting = {0.0f, 0.0f, 1.0f, 1.0f};
            instance.flags = static_cast<std::uint32_t>(c.instance_flags);
            frame.instances.push_back(instance);
            batch.first_instance = 0;
        }
        frame.draws.push_back(batch);
        renderer().prepare_pipelines(frame, false, {});
        std::int64_t const prepared = renderer().live_objects()[ObjectKind::pipeline];
        ASSERT_TRUE(renderer().draw(frame, false));
        EXPECT_EQ(renderer().statistics().gpu_alpha_tested_world_draw_calls, c.tested ? 1u : 0u);
        EXPECT_EQ(renderer().live_objects()[ObjectKind::pipeline], prepared);
        std::vector<std::uint32_t> const pixels = renderer().read_back_window();
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(pixels[24 * 64 + 16 * k + 8], c.pixels[static_cast<std::size_t>(k)]) << k;
        }
    }

    // Merged into one GPU draw, an opaque mesh and a faded one keep the test for both.
    ASSERT_EQ(faded->first_vertex, full->first_vertex + 6);
    Frame frame;
    frame.clear_colour = {0, 0, 0, 1};
    frame.projections.push_back(straight_camera());
    DrawBatch batch;
    batch.mesh = full;
    batch.count = 12;
    batch.binding.texture = opaque.get();
    batch.binding.alpha_test = 1;
    batch.binding.fragment_value = 0.5f;
    frame.draws = {batch, batch};
    frame.draws[1].mesh = faded;
    ASSERT_TRUE(renderer().draw(frame, false));
    ASSERT_EQ(renderer().statistics().gpu_draw_calls, 1u);
    EXPECT_EQ(renderer().statistics().gpu_alpha_tested_world_draw_calls, 1u);
}

class ReferenceRendererTest : public WindowRenderer {
    int world_shader_mode() const override { return 1; }
};

TEST_F(ReferenceRendererTest, PreparesTheOtherFormWithTheDrawsPassParameters)
{
    // An indexed world draw through a mirrored projection makes its plain twin as a plain draw
    // there would bind it: world, reference mode and counter-clockwise winding (and, untextured,
    // the untextured program's pipeline, which it binds). Textured, the indexed form takes a program
    // with the alpha test and one without, the plain form one without.
    Frame frame;
    WorldProjection mirrored = straight_camera();
    mirrored.mirror_x = 1.0f;
    frame.projections.push_back(mirrored);
    DrawBatch sample;
    sample.binding.depth_test = 1;
    sample.binding.indexed_linear = 1;
    sample.dynamic = 1;
    frame.draws.push_back(sample);
    std::int64_t const before = renderer().live_objects()[ObjectKind::pipeline];
    renderer().prepare_pipelines(frame, false, {});
    unsigned const plain = 1 + 512 + 2048 + 4096;
    EXPECT_TRUE(renderer().has_pipeline(plain + 8192));
    EXPECT_TRUE(renderer().has_pipeline(plain));
    EXPECT_EQ(renderer().live_objects()[ObjectKind::pipeline], before + 4);

    // Drawing makes only what it binds.
    TextureBinding other;
    other.depth_test = 1;
    other.blend = 1;
    other.indexed_point = 1;
    frame.draws[0].binding = other;
    frame.triangle_corners = {corner(0, 1, blue), corner(1, 1, blue), corner(1, -1, blue)};
    frame.draws[0].count = 6;
    std::int64_t const prepared = renderer().live_objects()[ObjectKind::pipeline];
    ASSERT_TRUE(renderer().draw(frame, false));
    // Untextured, it binds the untextured program's pipeline, one for both sampling forms.
    EXPECT_TRUE(renderer().has_pipeline(plain + 2 + 8192));
    EXPECT_EQ(renderer().live_objects()[ObjectKind::pipeline], prepared + 1);
}

TEST_F(ReferenceRendererTest, DrawsDynamicLinesAsTriangles)
{
    Frame frame;
    frame.clear_colour = {0, 0, 0, 1};
    frame.projections.push_back(straight_camera());
    frame.line_ends = {corner(-1, 0, red), corner(1, 0, red)};
    DrawBatch line;
    line.dynamic = 1;
    line.binding.lines = 1;
    line.count = 2;
    frame.draws.push_back(line);
    ASSERT_TRUE(renderer().draw(frame, false));
    EXPECT_TRUE(renderer().has_pipeline(512 + 16 + 2048));
    EXPECT_EQ(renderer().statistics().gpu_dynamic_line_draw_calls, 1u);
    std::vector<std::uint32_t> const pixels = renderer().read_back_window();
    int lit = 0;
    for (int y = 0; y < 48; ++y) {
        lit += pixels[y * 64 + 32] == xrgb(red) ? 1 : 0;
    }
    EXPECT_GE(lit, 1);
    EXPECT_LE(lit, 2);
}

} // namespace
} // namespace varn::gpu::test
