/*
 * Runs the program from raw arguments to exit code, turning standard exceptions into one error
 * line and code 1.
 */
#include "app/shell/process_entry.hpp"

#include "app/application.hpp"
#include "app/shell/options.hpp"

#include <exception>
#include <iostream>
#include <string_view>
#include <vector>

namespace varn {

int run_main(int argc, char** argv) noexcept
{
    try {
        // Skips the program name: argc 3 gives two arguments, while argc 1 or 0 gives an empty
        // range.
        std::vector<std::string_view> const arguments(argv + (argc > 1 ? 1 : argc), argv + argc);
        Options const options = parse_options(arguments);
        if (options.help) {
            std::cout << usage_text() << std::flush;
            return 0;
        }
        application(options);
        return 0;
    } catch (std::exception const& error) {
        std::cerr << "VARN: " << error.what() << '\n' << std::flush;
        return 1;
    }
}

} // namespace varn
