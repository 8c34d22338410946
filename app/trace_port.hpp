#pragma once

#include "gpu/frame_statistics.hpp"

#include <cstdint>

namespace varn {

// The loop's part of one per-frame trace row.
struct FrameTraceRow {
    std::uint64_t pass = 0;             // the pass index, one past the last pass for the closing row
    std::uint64_t presented_frames = 0; // frames presented so far
    bool presented = false;             // this pass presented
    std::uint64_t now_ns = 0;           // the pass's application time
    std::uint64_t delta_ns = 0;         // since the previous pass
    gpu::FrameStatistics statistics;    // of the last draw
    std::uint64_t preparation_ns = 0;   // frame time outside the renderer's own work
};

// What the application asks of the diagnostic trace writer (--trace FILE). The traces' work
// implements it; a build without one refuses --trace. Main thread only.
class TracePort {
  public:
    virtual ~TracePort() = default;

    // Writes one per-frame row; throws std::runtime_error when the file cannot be written.
    virtual void write_frame_row(FrameTraceRow const& row) = 0;
};

} // namespace varn
