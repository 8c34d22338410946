#include "tests/support/lap_script.hpp"

#include <optional>
#include <string>

// Driving a started program by its trace: the process helpers are POSIX.
namespace varn::test {

std::vector<TraceRow> drive_by_trace(InteractiveProcess& program, TraceWatch& trace,
                                     std::function<bool(TraceRow const&)> const& done,
                                     std::chrono::milliseconds step_timeout, std::vector<std::uint32_t>* sent)
{
    std::vector<TraceRow> rows;
    std::optional<LapCar> last;
    while (true) {
        std::optional<std::uint64_t> const step = program.next_step(step_timeout);
        if (!step) {
            return rows;
        }
        // The pass writes its frame row before it asks; wait for the row of this step.
        auto const steps = static_cast<std::int64_t>(*step);
        if (!trace.wait_for([steps](TraceRow const& row) { return row.number("simulation_steps") == steps; },
                            step_timeout)) {
            return rows;
        }
        TraceRow const row = trace.newest();
        rows.push_back(row);
        if (done(row)) {
            return rows;
        }
        LapCar car{row.number("body_x") / 65536.0, row.number("body_z") / 65536.0, 0, 0};
        car.previous_x = last ? last->x : car.x;
        car.previous_z = last ? last->z : car.z;
        last = car;
        std::uint32_t const keys = lap_keys(car);
        if (!program.write("step " + std::to_string(keys) + "\n")) {
            return rows;
        }
        if (sent != nullptr) {
            sent->push_back(keys);
        }
    }
}

} // namespace varn::test
