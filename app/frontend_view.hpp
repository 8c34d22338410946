#pragma once

namespace varn {

namespace gpu {
struct Frame;
}

// What the application asks of the front-end presentation: the frame of the current screen in
// the 640x480 logical frame. Main thread only.
class FrontendView {
  public:
    virtual ~FrontendView() = default;

    // Fills an empty frame; throws std::runtime_error when it cannot.
    virtual void compose(gpu::Frame& frame) = 0;
};

} // namespace varn
