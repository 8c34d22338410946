/*
 * Paints the championship honors screen: the backdrop goes into a texture that is remade only when
 * the quarter changes, while the captions and a possible file error are drawn on the cleared
 * canvas, which is uploaded last.
 */
#include "frontend/view/honors_painter.hpp"

#include "frontend/view/championship_honors.hpp"
#include "frontend/view/frontend_resources_impl.hpp"
#include "frontend/view/painter_support.hpp"
#include "gpu/texture_upload.hpp"

namespace varn::frontend {

void paint_championship_honors(FrontendResources::Impl& r, ControllerView const& controller)
{
    auto const& honors = controller.honors().value();
    if (!r.pictures.honors_texture || r.pictures.honors_picture != honors.quarter) {
        SurfacePtr const picture = load_honors_backdrop(r.assets, honors.quarter, 640);
        r.pictures.honors_texture = gpu::upload_surface(r.renderer, picture.get(), false, false);
        r.pictures.honors_picture = honors.quarter;
    }
    Canvas& canvas = r.canvas;
    canvas.clear_to_zero();
    for (HonorsCaption const& caption :
         build_honors_captions(r.texts.honors_labels, honors, controller.language())) {
        // The caption's y is a fraction of the screen height in 65536ths, so 32768 gives row 240.
        // Widening to 64 bits before multiplying by 480 keeps the product from overflowing.
        int const y =
            static_cast<int>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(caption.y)) * 480) >> 16);
        std::size_t const font = caption.big ? 5 : 4;
        canvas.fit_text(caption.text, font, font, 20, 620, y, caption.big ? 97 : 144, true, true);
    }
    if (!controller.championship_error().empty()) {
        std::uint32_t const language = painter_language(controller);
        canvas.fit_text(r.texts.menu_labels.championship[language][championship_text::file_error], 4, 4, 20,
                        620, 440, 97, true, true);
    }
    canvas.upload(r.frame.canvas_texture.get(), r.frame.snapshot_texture.get(), true, true);
}

} // namespace varn::frontend
