#pragma once

#include "app/shell/frame_pacing.hpp"
#include "app/shell/frontend_port.hpp"

#include <cstdint>
#include <optional>

namespace varn {

class ChampionshipRequests;
class DiagnosticTrace;
class FinaleTransition;
class LanPort;
class LinkupService;
class RunningRace;
struct FrameTraceInput;
struct RunState;

// What the loop drives besides the run's shared objects. The application owns all of it and keeps
// it in its shutdown order; everything outlives the loop.
struct LoopParts {
    RunState& run;
    LanPort* lan;            // none: no LAN driver in this build
    DiagnosticTrace* traces; // none: no --trace
    FinaleTransition& finale;
    std::optional<LinkupService>& linkup; // none: no controller or no LAN driver
    ChampionshipRequests& championships;
    RunningRace& race;
};

// The main loop: one pass after another until a quit request or the --frames count, then the
// orderly shutdown steps before the application destroys the run's objects. The screen of the
// front end selects every branch of a pass. Main thread only.
class MainLoop {
  public:
    // Takes the loop's start time: the audio timeline and the menu time start from it.
    explicit MainLoop(LoopParts const& parts);

    // Runs passes until the loop ends. Throws what a pass throws (the step-input diagnostic's
    // errors, SDL failures of the size queries, a race build's failure outside Linkup).
    void run();
    // Leaves the LAN session, stops the force feedback, writes the screenshot and the pending
    // saves, drops the commentary, sends the shutdown sound event and writes the last trace row.
    // Throws "No presented frame is available for the requested screenshot" and the saves' errors.
    void shut_down();

  private:
    // The moments a pass works with.
    struct PassTime {
        std::uint64_t wall = 0; // SDL ticks at the pass start, the frame start of the pacing
        std::uint64_t now = 0;  // the application clock then
        FrameTiming menu;       // handed to the front end
        FrameTiming trace;      // handed to the trace
    };
    struct DrawableSize {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };
    // What the drawing of a pass leaves for the trace and the end of the pass.
    struct DrawResult {
        bool presented = false;
        std::uint64_t preparation_ns = 0;
    };

    // One pass; false when the loop ends.
    bool pass();

    bool loop_ends() const;
    void update_lan();
    void linkup_checks(std::uint64_t now);
    PassTime take_timings(std::uint64_t wall, std::uint64_t now);
    void advance_menu_audio(std::uint64_t now);
    void follow_player_count();
    void prepare_devices();
    std::uint64_t pump_events();
    void catch_up_scene(std::uint64_t t2);
    void publish_after_catch_up(std::uint64_t t2);
    DrawableSize update_pointer();
    void frontend_pass(FrameTiming const& timing, std::uint64_t t2);
    void handle_race(std::uint64_t t2);
    void scene_transitions();
    void upkeep(std::uint64_t t2);
    DrawResult draw(DrawableSize size, std::uint64_t t2);
    void write_trace_row(PassTime const& time, DrawableSize size, DrawResult const& drawn);
    bool after_presented_frame(bool presented);
    void open_input_devices();
    void copyright_step(bool presented);
    void pace(PassTime const& time, bool presented);

    frontend::Screen screen() const;
    FrameTraceInput trace_row(std::uint64_t row_pass, FrameTiming const& timing);

    LoopParts parts_;
    PacingClock pacing_clock_;
    std::uint64_t pass_ = 0;
    std::uint64_t previous_time_ = 0;
    // The copyright screen: when it was first shown and whether the front end is loaded.
    bool copyright_started_ = false;
    std::uint64_t copyright_start_ns_ = 0;
    bool frontend_loaded_ = false;
    bool frontend_cues_loaded_ = false;
};

} // namespace varn
