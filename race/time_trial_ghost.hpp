#pragma once

#include "race/ghost_file.hpp"
#include "race/ghost_pose.hpp"
#include "race/session_event.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace varn::race {

// Records the player's laps in Time Trial, keeps the fastest completed lap as the best run, replays
// it as a pose at the current run time and stores it in the track's ghost file. Main thread only.
class TimeTrialGhost {
  public:
    // Throws std::runtime_error "Time Trial: invalid scene/track/car/weather/name" for a track or car
    // above 9, a weather above 5, or a name above 255 bytes or holding a zero byte.
    TimeTrialGhost(std::uint32_t track, std::uint32_t car, std::uint32_t weather, std::string driver_name);

    // One 40 ms step with the player's pose and the events and last lap time of the player's session
    // in that step. Throws std::runtime_error "Time Trial time must be monotonic active
    // milliseconds within the source32-bit range" when now goes back or exceeds 0xFFFFFFFF.
    void advance(std::uint64_t now_ms, GhostPose const& player, SessionEvent const* events, std::size_t count,
                 std::uint32_t last_lap_ms);
    // Adds a sample to the recording at run time t: at least 40 ms after the last unless forced, a
    // sample at the last one's time replacing it; times above 999998, before the last sample or
    // beyond 25001 samples are dropped.
    void record_sample(GhostPose const& pose, std::uint32_t run_time_ms, bool force);

    // The best run's pose at the current run time; empty while not recording, without a best run
    // of two samples, or once the run time is past the best run's end.
    std::optional<GhostPose> ghost_pose() const;

    std::uint32_t best_ms() const noexcept;                // the best time, 0 without a best run
    std::uint32_t ghost_car() const noexcept;              // car of the best run
    std::uint32_t ghost_weather() const noexcept;          // weather of the best run
    std::string const& ghost_driver_name() const noexcept; // driver of the best run
    std::uint64_t ghost_sample_count() const noexcept;     // samples in the best run
    std::uint64_t recording_sample_count() const noexcept; // samples in the running recording
    bool dirty() const noexcept;                           // the best run beats the stored record

    // `dir` joined with "track-" + the track number + ".ghost".
    std::filesystem::path save_path(std::filesystem::path const& dir) const;
    // Writes the best run atomically to save_path(dir) when dirty and returns true; false without
    // writing otherwise. Throws std::runtime_error "Writable paths must be outside the read-only
    // game-data root: " + path when the file would lie in one of the given roots (empty ones are
    // ignored), and the state-file writer's errors; a failure leaves dirty set.
    bool save(std::filesystem::path const& dir, std::filesystem::path const& game_data_root = {},
              std::filesystem::path const& bundled_data_root = {});
    // Reads save_path(dir): false when it does not exist or is no version 3 ghost file; else takes
    // its best time as the record, clears dirty, with `adopt` also takes its run as the best run,
    // and returns true. Throws std::runtime_error "Time Trial: cannot read " + path, "Time Trial:
    // invalid save size: " + path, "Time Trial: incomplete save read: " + path, and after the path
    // and ": " "Time Trial: truncated ghost save" and the messages of decode_ghost_file; a failing
    // load changes nothing.
    bool load(std::filesystem::path const& dir, bool adopt);

  private:
    void restart_recording(GhostPose const& player);

    std::uint32_t track_;
    std::uint32_t car_;
    std::uint32_t weather_;
    std::uint32_t ghost_car_ = 0;
    std::uint32_t ghost_weather_ = 0;
    std::string driver_name_;
    std::string ghost_driver_name_;
    std::uint32_t best_time_ms_ = 999999;
    std::uint32_t record_time_ms_ = 999999;
    std::uint64_t last_advance_ms_ = 0;
    std::uint64_t run_start_ms_ = 0;
    bool recording_ = false;
    bool dirty_ = false;
    std::vector<GhostSample> recording_samples_;
    std::vector<GhostSample> best_run_;
};

} // namespace varn::race
