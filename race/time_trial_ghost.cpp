/*
 * Records the player's pose during each timed run and keeps the samples of the fastest completed
 * lap, which play back as a ghost against the current run. The session's events drive it: advance
 * starts, samples and restarts the recording, and swaps it into the best run when the lap beats
 * the best time. ghost_pose reads that best run at the time reached by the last advance, so
 * advance comes first in each step. save and load move the best run to and from one file per
 * track, with a separate record time deciding whether there is something to write.
 */
#include "race/time_trial_ghost.hpp"

#include "data/file_error.hpp"
#include "data/shared_read_stream.hpp"
#include "data/state_file.hpp"
#include "data/text_field.hpp"
#include "data/utf8_path.hpp"
#include "data/writable_path.hpp"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace varn::race {
namespace {

constexpr std::uint32_t latest_time = 999998;
// 700000 bytes of samples; one more may still be appended, so a lap of 1000 s fits.
constexpr std::size_t full_recording = 25000;

// A null events pointer counts as a step without events, whatever count says.
bool contains(SessionEvent const* events, std::size_t count, SessionEvent wanted)
{
    return events != nullptr && std::find(events, events + count, wanted) != events + count;
}

// fraction is 16.16, where 65536 gives exactly `to`: from 100 to 200 at 32768 gives 150. The
// 64-bit arguments keep the product from overflowing.
std::int32_t lerp(std::int64_t from, std::int64_t to, std::int64_t fraction)
{
    return static_cast<std::int32_t>(from + (((to - from) * fraction) >> 16));
}

// a * b - c * d for 16.16 factors, one component of a cross product. Each product is formed in 64
// bits and shifted back before the subtraction.
std::int32_t cross_term(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d)
{
    return static_cast<std::int32_t>(((static_cast<std::int64_t>(a) * b) >> 16) -
                                     ((static_cast<std::int64_t>(c) * d) >> 16));
}

} // namespace

TimeTrialGhost::TimeTrialGhost(std::uint32_t track, std::uint32_t car, std::uint32_t weather,
                               std::string driver_name)
    : track_(track), car_(car), weather_(weather), driver_name_(std::move(driver_name))
{
    if (car > 9 || weather > 5 || track > 9 || !valid_text(driver_name_, 255)) {
        throw std::runtime_error("Time Trial: invalid track/car/weather/name");
    }
    // Both buffers get the full capacity because advance swaps them, so either one may hold the
    // next recording.
    recording_samples_.reserve(ghost_max_samples);
    best_run_.reserve(ghost_max_samples);
}

// Keeps samples at least 40 ms apart: after one at 80, a time of 119 is dropped and 120 is stored.
// force lifts that spacing, so a lap's last pose is kept however soon it follows. A sample at the
// same time as the last replaces it, which keeps the times strictly rising.
void TimeTrialGhost::record_sample(GhostPose const& pose, std::uint32_t run_time_ms, bool force)
{
    if (run_time_ms > latest_time) {
        return;
    }
    if (!recording_samples_.empty()) {
        std::uint32_t const last = recording_samples_.back().time_ms;
        // An earlier time would break the ordered run that playback and the file rely on.
        if (run_time_ms < last || (run_time_ms != last && run_time_ms - last <= 39 && !force)) {
            return;
        }
    }
    GhostSample sample;
    for (std::size_t row = 0; row < 2; ++row) {
        for (std::size_t k = 0; k < 3; ++k) {
            // Dropping two bits lets a 16.16 unit component fit 16 bits: 65536 becomes 16384.
            // ghost_pose multiplies by 4 again, so 65535 comes back as 65532. Only two rows are
            // stored, as the third follows from them.
            sample.rows[row * 3 + k] = static_cast<std::int16_t>(pose.orientation[row][k] >> 2);
        }
    }
    sample.position = pose.position;
    sample.time_ms = run_time_ms;
    if (!recording_samples_.empty() && recording_samples_.back().time_ms == run_time_ms) {
        recording_samples_.back() = sample;
    } else if (recording_samples_.size() <= full_recording) {
        recording_samples_.push_back(sample);
    }
}

// The run starts at last_advance_ms_, so advance must set that to the current step first. With the
// buffer cleared, the pose at time 0 becomes the first sample.
void TimeTrialGhost::restart_recording(GhostPose const& player)
{
    recording_samples_.clear();
    recording_ = true;
    run_start_ms_ = last_advance_ms_;
    record_sample(player, 0, false);
}

void TimeTrialGhost::advance(std::uint64_t now_ms, GhostPose const& player, SessionEvent const* events,
                             std::size_t count, std::uint32_t last_lap_ms)
{
    if (now_ms < last_advance_ms_ || now_ms > 0xFFFFFFFFu) {
        throw std::runtime_error(
            "Time Trial time must be monotonic active milliseconds within the source32-bit range");
    }
    last_advance_ms_ = now_ms;
    bool const clock_started = contains(events, count, SessionEvent::clock_started);
    bool const lap_completed = contains(events, count, SessionEvent::lap_completed);
    bool const lap_restarted = contains(events, count, SessionEvent::lap_restarted);

    // Before the first clock_started nothing is recorded, and the other events have no effect.
    if (!recording_) {
        if (clock_started) {
            restart_recording(player);
        }
        return;
    }
    // Sampled before the events are handled, so the pose at the line closes the finished run;
    // restart_recording then uses the same pose to open the next.
    record_sample(player, static_cast<std::uint32_t>(now_ms - run_start_ms_), lap_completed);
    // An equal time keeps the older run. Two samples are the least that ghost_pose can play.
    if (lap_completed && last_lap_ms != 0 && last_lap_ms < best_time_ms_ && recording_samples_.size() >= 2) {
        best_time_ms_ = last_lap_ms;
        // The old best run lands in the recording buffer without copying; the restart below clears
        // it, which must follow for every swap.
        recording_samples_.swap(best_run_);
        ghost_car_ = car_;
        ghost_weather_ = weather_;
        ghost_driver_name_ = driver_name_;
        // A lap can become the ghost without being worth saving: with 90000 on file and a first
        // lap of 92000 this session, the ghost changes but dirty_ stays false.
        dirty_ = best_time_ms_ < record_time_ms_;
    }
    if (clock_started || lap_completed || lap_restarted) {
        restart_recording(player);
    }
}

std::optional<GhostPose> TimeTrialGhost::ghost_pose() const
{
    if (!recording_ || best_run_.size() < 2) {
        return std::nullopt;
    }
    std::uint64_t const run_time = last_advance_ms_ - run_start_ms_;
    // The ghost disappears once the current run lasts longer than the best one.
    if (run_time > best_run_.back().time_ms) {
        return std::nullopt;
    }
    auto after =
        std::upper_bound(best_run_.begin(), best_run_.end(), run_time,
                         [](std::uint64_t t, GhostSample const& sample) { return t < sample.time_ms; });
    // At exactly the last sample's time no later sample exists. Stepping back to the last one
    // gives a fraction of 65536, hence its exact pose.
    if (after == best_run_.end()) {
        after = best_run_.end() - 1;
    }
    GhostSample const& r = *after;
    GhostSample const& s = after == best_run_.begin() ? r : *(after - 1);
    // Between samples at 40 and 80, a run time of 50 gives (10 << 16) / 40 = 16384, a quarter of
    // the way. Equal times, as when both are the first sample, would divide by zero and take 0
    // instead.
    std::int64_t const fraction = r.time_ms == s.time_ms
                                      ? 0
                                      : static_cast<std::int64_t>((run_time - s.time_ms) << 16) /
                                            static_cast<std::int64_t>(r.time_ms - s.time_ms);

    GhostPose pose;
    for (std::size_t k = 0; k < 3; ++k) {
        pose.position[k] = lerp(s.position[k], r.position[k], fraction);
    }
    for (std::size_t row = 0; row < 2; ++row) {
        for (std::size_t k = 0; k < 3; ++k) {
            std::int64_t const from = std::int64_t{s.rows[row * 3 + k]} * 4;
            std::int64_t const to = std::int64_t{r.rows[row * 3 + k]} * 4;
            pose.orientation[row][k] = lerp(from, to, fraction);
        }
    }
    Q16Vector const& f = pose.orientation[0];
    Q16Vector const& u = pose.orientation[1];
    // The third row is the cross product of the first two, after blending. The rows are not
    // normalized again, so between differing samples they may be slightly off unit length.
    pose.orientation[2] = {cross_term(f[1], u[2], f[2], u[1]), cross_term(f[2], u[0], f[0], u[2]),
                           cross_term(f[0], u[1], f[1], u[0])};
    return pose;
}

// 0 means there is no best run yet.
std::uint32_t TimeTrialGhost::best_ms() const noexcept
{
    return best_run_.empty() ? 0 : best_time_ms_;
}

// The car that drove the best run, which after an adopted load may differ from the player's.
std::uint32_t TimeTrialGhost::ghost_car() const noexcept
{
    return ghost_car_;
}

std::uint32_t TimeTrialGhost::ghost_weather() const noexcept
{
    return ghost_weather_;
}

std::string const& TimeTrialGhost::ghost_driver_name() const noexcept
{
    return ghost_driver_name_;
}

std::uint64_t TimeTrialGhost::ghost_sample_count() const noexcept
{
    return best_run_.size();
}

std::uint64_t TimeTrialGhost::recording_sample_count() const noexcept
{
    return recording_samples_.size();
}

bool TimeTrialGhost::dirty() const noexcept
{
    return dirty_;
}

// The name depends on the track alone, so runs with any car or weather share one file, such as
// track-3.ghost.
std::filesystem::path TimeTrialGhost::save_path(std::filesystem::path const& dir) const
{
    return dir / utf8_path("track-" + std::to_string(track_) + ".ghost");
}

bool TimeTrialGhost::save(std::filesystem::path const& dir, std::filesystem::path const& game_data_root,
                          std::filesystem::path const& bundled_data_root)
{
    if (!dirty_) {
        return false;
    }
    std::filesystem::path const target = save_path(dir);
    check_writable_path(target, game_data_root, bundled_data_root);
    GhostFile file{track_, ghost_car_, ghost_weather_, best_time_ms_, ghost_driver_name_, {}};
    file.samples = best_run_;
    write_state_file(target, encode_ghost_file(file));
    // Reached only after the write returns; if it throws, the run stays dirty and a later save
    // tries again. From here on, only a faster lap sets dirty_.
    dirty_ = false;
    record_time_ms_ = best_time_ms_;
    return true;
}

// Returns false when no file exists or its first 8 bytes are not a ghost file's, and throws when
// it is unreadable or malformed. Members change only after decoding succeeds. Without adopt, just
// the record time is taken over, so later laps are measured against the file while the ghost stays
// as it was.
bool TimeTrialGhost::load(std::filesystem::path const& dir, bool adopt)
{
    std::filesystem::path const path = save_path(dir);
    std::error_code error;
    // A failed existence check is not taken for a missing file; it goes on to the open check
    // below, which throws if nothing could be opened.
    if (!std::filesystem::exists(path, error) && !error) {
        return false;
    }
    SharedReadStream in;
    if (std::filesystem::is_regular_file(path, error)) {
        in.open(path);
    }
    if (!in.is_open() || !in) {
        throw std::runtime_error("Time Trial: cannot read " + display_path(path));
    }
    in.seekg(0, std::ios::end);
    std::streamoff const size = in.tellg();
    if (size < 0) {
        throw std::runtime_error("Time Trial: incomplete save read: " + display_path(path));
    }
    if (size < 8) {
        throw std::runtime_error(display_path(path) + ": Time Trial: truncated ghost save");
    }
    std::string bytes(8, '\0');
    in.seekg(0);
    if (!in.read(bytes.data(), 8)) {
        throw std::runtime_error("Time Trial: incomplete save read: " + display_path(path));
    }
    if (!is_ghost_file(bytes)) {
        return false;
    }
    // Checked before the buffer is sized, so an oversized file never causes a large allocation.
    if (static_cast<std::uint64_t>(size) > ghost_file_max_size) {
        throw std::runtime_error("Time Trial: invalid save size: " + display_path(path));
    }
    bytes.assign(static_cast<std::size_t>(size), '\0');
    in.seekg(0);
    in.read(bytes.data(), size);
    // The peek catches a file that grew after its size was taken, the count one that shrank.
    if (in.gcount() != size || in.peek() != std::istream::traits_type::eof()) {
        throw std::runtime_error("Time Trial: incomplete save read: " + display_path(path));
    }

    GhostFile file = about_file(display_path(path), [&] { return decode_ghost_file(bytes, track_); });
    record_time_ms_ = file.best_ms;
    dirty_ = false;
    if (adopt) {
        best_run_.assign(file.samples.begin(), file.samples.end());
        ghost_car_ = file.car;
        ghost_weather_ = file.weather;
        ghost_driver_name_ = std::move(file.driver_name);
        best_time_ms_ = file.best_ms;
    }
    return true;
}

} // namespace varn::race
