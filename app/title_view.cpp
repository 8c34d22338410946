/*
 * Uploads one picture at construction and draws it as a single full-frame quad on each compose,
 * keeping only the texture between calls.
 */
#include "app/title_view.hpp"

#include "data/ui_artwork.hpp"
#include "gpu/frame.hpp"
#include "gpu/texture_upload.hpp"

namespace varn {

namespace {

constexpr float logical_width = 640.0f;
constexpr float logical_height = 480.0f;

} // namespace

TitleView::TitleView(gpu::Renderer& renderer, std::filesystem::path const& ui_root)
{
    SurfacePtr const title = load_title_image(ui_root);
    texture_ = gpu::upload_surface(renderer, title.get(), false, false);
}

void TitleView::compose(gpu::Frame& frame)
{
    gpu::TextureBinding binding;
    // The frame gets a raw pointer; the texture stays owned by this view.
    binding.texture = texture_.get();
    binding.linear_filter = 1;
    binding.clamp = 1;
    frame.add_quad(0xffffffffu, 0xff000000u, 0.0f, 0.0f, logical_width, logical_height, 0.0f, binding);
}

} // namespace varn
