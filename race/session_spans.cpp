// A peer's car as its race session follows it: the gates it drives through, between their ends,
// and no further along the route than the speed bound lets it have come.

#include "race/session.hpp"
#include "simulation/horizontal_distance.hpp"
#include "simulation/network_state_check.hpp"
#include "simulation/simulation_schedule.hpp"
#include "simulation/speed_bounds.hpp"

#include <algorithm>
#include <stdexcept>

namespace varn::race {
namespace {

// The side of p to the line from a to b, with the sign beyond_gate gives it, in 1/256 units (no
// product of a track's coordinates overflows).
std::int64_t side_of(Q16Vector const& a, Q16Vector const& b, Q16Vector const& p) noexcept
{
    auto const coarse = [](std::int32_t v) { return std::int64_t{v} >> 8; };
    return (coarse(a[2]) - coarse(b[2])) * (coarse(p[0]) - coarse(a[0])) +
           (coarse(b[0]) - coarse(a[0])) * (coarse(p[2]) - coarse(a[2]));
}

// Whether the way from a to b is longer than a step at the speed bound covers (1/256 units).
bool beyond_a_step(Q16Vector const& a, Q16Vector const& b) noexcept
{
    std::int64_t const dx = (std::int64_t{b[0]} - a[0]) >> 8;
    std::int64_t const dz = (std::int64_t{b[2]} - a[2]) >> 8;
    std::int64_t const step = simulation::body_speed_bound >> 8;
    return dx * dx + dz * dz > step * step;
}

bool straddles(std::int64_t a, std::int64_t b) noexcept
{
    return (a <= 0 && b >= 0) || (a >= 0 && b <= 0);
}

// A gate crossed by a way that also crossed the one before it unseen (a correction put the car
// two gates on) is not lost: the way is tried against a few gates ahead.
constexpr std::uint32_t crossing_window = 4;

} // namespace

void Session::hold_gates_to(std::span<simulation::GateSpan const> gates)
{
    auto const n = records_.size();
    if (!gates.empty() && gates.size() != n) {
        throw std::invalid_argument("Gate spans must match the POINTS records");
    }
    spans_.assign(gates.begin(), gates.end());
    gate_way_.assign(spans_.empty() ? 0 : n, 0);
    for (std::size_t r = 0; r < gate_way_.size(); ++r) {
        gate_way_[r] =
            simulation::horizontal_distance(records_[(r + n - 1) % n].reference, records_[r].reference);
    }
    last_position_.reset();
    way_left_ = 0;
    put_ahead_ = false;
}

void Session::refill_way(std::uint64_t elapsed_ms) noexcept
{
    // As the host's travel rule: the car's pace over the time, kept up to the reserve.
    std::int64_t const reserve =
        simulation::network_travel_per_ms * simulation::network_travel_reserve_at(race_clock_ms());
    std::uint64_t const filled = std::min<std::uint64_t>(elapsed_ms, 0xFFFFFFFFu);
    way_left_ =
        std::min(reserve, way_left_ + static_cast<std::int64_t>(filled) * simulation::network_travel_per_ms);
}

bool Session::crosses_gate(std::uint32_t record, Q16Vector const& from, Q16Vector const& to,
                           bool forward) const
{
    simulation::GateSpan const& gate = spans_.at(record);
    std::int64_t const before = side_of(gate.start, gate.end, from);
    std::int64_t const after = side_of(gate.start, gate.end, to);
    if (forward ? !(before < 0 && after >= 0) : !(before >= 0 && after < 0)) {
        return false;
    }
    // The way meets the line between the span's ends: they lie on either side of the way.
    return straddles(side_of(from, to, gate.start), side_of(from, to, gate.end));
}

bool Session::on_section(std::uint32_t record, Q16Vector const& p) const
{
    simulation::GateSpan const& here = spans_.at(record);
    simulation::GateSpan const& ahead = spans_.at((record + 1) % spans_.size());
    return side_of(here.start, here.end, p) >= 0 && side_of(ahead.start, ahead.end, p) < 0 &&
           straddles(side_of(here.start, ahead.start, p), side_of(here.end, ahead.end, p));
}

std::uint32_t Session::section_ahead(Q16Vector const& p) const
{
    // However far ahead: the cursor goes there only as the way left allows, gate by gate, so a
    // copy put further on than the way it keeps catches up at the pace instead of standing.
    auto const n = static_cast<std::uint32_t>(spans_.size());
    for (std::uint32_t count = 1; count < n / 2; ++count) {
        if (on_section((next_ + count - 1) % n, p)) {
            return count;
        }
    }
    return 0;
}

void Session::move_cursor_across_spans(Q16Vector const& from, Q16Vector const& p,
                                       std::vector<SessionEvent>& events, bool& kept_lap_time)
{
    auto const n = static_cast<std::uint32_t>(records_.size());
    std::uint32_t passing = 0;
    for (std::uint32_t k = 0; k < crossing_window; ++k) {
        if (crosses_gate((next_ + k) % n, from, p, true)) {
            passing = k + 1;
        }
    }
    // A way longer than a step's at the speed bound is a state that put the car elsewhere: on the
    // road ahead of gates it did not cross (its copy stood while the host's program did, or drove
    // blind while its states were lost), the cursor follows it there, as the way left allows, then
    // and on later steps until it has.
    put_ahead_ = !on_section(previous_, p) && (put_ahead_ || beyond_a_step(from, p));
    if (passing == 0 && put_ahead_) {
        passing = section_ahead(p);
    }
    for (std::uint32_t k = 0; k < passing && way_left_ >= gate_way_[next_]; ++k) {
        way_left_ -= gate_way_[next_];
        pass_next_gate(events, kept_lap_time);
    }
    put_ahead_ = put_ahead_ && !on_section(previous_, p);
    for (std::uint32_t k = 0; passing == 0 && k < crossing_window && crosses_gate(previous_, from, p, false);
         ++k) {
        way_left_ += gate_way_[previous_];
        pass_previous_gate();
    }
}

} // namespace varn::race
