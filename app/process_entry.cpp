/*
 * Turns the raw argument vector into options, answers a help request before the application is
 * started, and otherwise runs it to its end, with the outcome mapped to the exit code.
 */
#include "app/process_entry.hpp"

#include "app/application.hpp"
#include "app/shell/command_line.hpp"
#include "app/shell/options.hpp"
#include "app/shell/stop_report.hpp"

#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace varn {

int run_main(int argc, char** argv) noexcept
{
    try {
        std::vector<std::string> const texts = command_line_arguments(argc, argv);
        // Drops the program name; an empty list has none to drop, and begin() + 1 would then pass
        // the end. The views point into texts, which must stay alive while they are read.
        std::vector<std::string_view> const arguments(texts.begin() + (texts.empty() ? 0 : 1), texts.end());
        Options const options = parse_options(arguments);
        if (options.help) {
            report_usage(usage_text());
            return 0;
        }
        application(options);
        return 0;
    } catch (std::exception const& error) {
        report_stop(std::string("VARN: ") + error.what());
        return 1;
    }
}

} // namespace varn
