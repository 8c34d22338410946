#pragma once

#include "app/frontend_view.hpp"
#include "gpu/release.hpp"

#include <filesystem>

namespace varn {

namespace gpu {
class Renderer;
}

// The title picture of the UI artwork, shown over the whole 640x480 logical frame: the front end
// of a build that has no front-end presentation yet.
class TitleView final : public FrontendView {
  public:
    // Loads "title.webp" of the original set below `ui_root` and uploads it; throws the artwork's
    // errors and the renderer's "Create GPU texture (...)" and upload failures.
    TitleView(gpu::Renderer& renderer, std::filesystem::path const& ui_root);

    void compose(gpu::Frame& frame) override;

  private:
    gpu::TexturePtr texture_;
};

} // namespace varn
