#pragma once

// A renderer on a small window (a display is needed: Xvfb in the test runs).

#include "gpu/renderer.hpp"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <memory>

namespace varn::gpu {

struct RendererAccess {
    static Renderer::Impl& impl(Renderer& renderer) { return *renderer.impl_; }
};

namespace test {

class WindowRenderer : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
        window_ = SDL_CreateWindow("VARN test", 64, 48, 0);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        renderer_ = std::make_unique<Renderer>(window_, world_shader_mode());
    }

    void TearDown() override
    {
        renderer_.reset();
        if (window_ != nullptr) {
            SDL_DestroyWindow(window_);
        }
        SDL_Quit();
    }

    virtual int world_shader_mode() const { return 0; }

    Renderer& renderer() { return *renderer_; }
    Renderer::Impl& impl() { return RendererAccess::impl(*renderer_); }
    SDL_Window* window() { return window_; }

  private:
    SDL_Window* window_ = nullptr;
    std::unique_ptr<Renderer> renderer_;
};

} // namespace test
} // namespace varn::gpu
