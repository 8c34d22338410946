#include "tests/fuzz/network_fuzz/session_setup.hpp"

namespace varn::fuzz {

using namespace varn::network;

void set_faults(Script& script, MemoryNetwork& network)
{
    std::uint8_t const faults = script.u8();
    network.set_faults({static_cast<std::uint8_t>((faults & 0x0F) * 4),
                        static_cast<std::uint8_t>((faults >> 4) * 8), 1u + script.u8()});
}

} // namespace varn::fuzz
