/*
 * Turns the script's next two bytes into the network's link faults: a first byte of 0x21 gives 4
 * and 16.
 */
#include "tests/fuzz/network_fuzz/session_setup.hpp"

namespace varn::fuzz {

using namespace varn::network;

MemoryNetwork::Faults set_faults(Script& script, MemoryNetwork& network)
{
    std::uint8_t const faults = script.u8();
    MemoryNetwork::Faults const read{static_cast<std::uint8_t>((faults & 0x0F) * 4),
                                     static_cast<std::uint8_t>((faults >> 4) * 8), 1u + script.u8()};
    network.set_faults(read);
    return read;
}

} // namespace varn::fuzz
