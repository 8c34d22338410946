/*
 * Runs the shutdown steps in a fixed order, skipping empty ones. A screenshot failure is held back
 * until the others have run, while a failure in another step leaves at once and skips what
 * follows.
 */
#include "app/shell/shutdown.hpp"

#include <exception>
#include <stdexcept>
#include <string>

namespace varn {

namespace {

void run(std::function<void()> const& step)
{
    if (step) {
        step();
    }
}

} // namespace

void run_shutdown(ShutdownSteps const& steps)
{
    run(steps.leave_lan_session);
    run(steps.reset_race_feedback);
    std::exception_ptr screenshot_failure;
    try {
        run(steps.write_screenshot);
    } catch (...) {
        screenshot_failure = std::current_exception();
    }
    try {
        run(steps.save_time_trial);
        // Not reached when saving the Time Trial throws.
        run(steps.save_championship);
    } catch (std::exception const& save_failure) {
        // With no screenshot failure to join, the save's own exception goes on unchanged.
        if (!screenshot_failure) {
            throw;
        }
        // Both reasons reach the error line: the screenshot's first, as it failed first.
        try {
            std::rethrow_exception(screenshot_failure);
        } catch (std::exception const& screenshot) {
            throw std::runtime_error(std::string(screenshot.what()) + "; " + save_failure.what());
        }
    }
    run(steps.drop_commentary);
    run(steps.send_shutdown_event);
    run(steps.write_last_trace_row);
    // Rethrown last, so a failed screenshot does not cost the saves or the last trace row.
    if (screenshot_failure) {
        std::rethrow_exception(screenshot_failure);
    }
}

} // namespace varn
