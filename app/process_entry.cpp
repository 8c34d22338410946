#include "app/process_entry.hpp"

#include <exception>
#include <iostream>
#include <string_view>

namespace varn {

int run_main(int argc, char** argv) noexcept
{
    try {
        for (int i = 1; i < argc; ++i) {
            if (std::string_view(argv[i]) == "--help") {
                std::cout << "VARN native startup\n";
                return 0;
            }
        }
        return 0;
    } catch (std::exception const& error) {
        std::cerr << "VARN: " << error.what() << '\n';
        return 1;
    } catch (...) {
        std::cerr << "VARN: Unknown failure\n";
        return 1;
    }
}

} // namespace varn
