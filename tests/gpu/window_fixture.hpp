#pragma once

// A renderer on a window of its own (a display is needed: Xvfb in the test runs).

#include "gpu/renderer.hpp"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <memory>

namespace varn::gpu {

struct RendererAccess {
    static Renderer::Impl& impl(Renderer& renderer) { return *renderer.impl_; }
};

namespace test {

// Held like a pointer to its renderer. open() belongs under ASSERT_NO_FATAL_FAILURE; a renderer
// that cannot start (no Vulkan device) throws out of it, failing the test. Video is initialised
// once per open window, so a second one in a test leaves the fixture's working.
class WindowedRenderer {
  public:
    WindowedRenderer() = default;
    ~WindowedRenderer() { close(); }
    WindowedRenderer(WindowedRenderer const&) = delete;
    WindowedRenderer& operator=(WindowedRenderer const&) = delete;

    void open(int width, int height, int world_shader_mode = 0)
    {
        ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError();
        video_ = true;
        window_ = SDL_CreateWindow("VARN test", width, height, 0);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        renderer_ = std::make_unique<Renderer>(window_, world_shader_mode);
    }

    // The renderer, then its window and video; the owners of its objects must go first.
    void close()
    {
        renderer_.reset();
        if (window_ != nullptr) {
            SDL_DestroyWindow(window_);
            window_ = nullptr;
        }
        if (video_) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            video_ = false;
        }
    }

    Renderer* get() const { return renderer_.get(); }
    Renderer* operator->() const { return renderer_.get(); }
    Renderer& operator*() const { return *renderer_; }
    SDL_Window* window() const { return window_; }

  private:
    bool video_ = false;
    SDL_Window* window_ = nullptr;
    std::unique_ptr<Renderer> renderer_;
};

class WindowRenderer : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(renderer_.open(64, 48, world_shader_mode())); }
    void TearDown() override { renderer_.close(); }

    virtual int world_shader_mode() const { return 0; }

    Renderer& renderer() { return *renderer_; }
    Renderer::Impl& impl() { return RendererAccess::impl(*renderer_); }
    SDL_Window* window() { return renderer_.window(); }

  private:
    WindowedRenderer renderer_;
};

} // namespace test
} // namespace varn::gpu
