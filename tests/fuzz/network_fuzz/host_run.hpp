#pragma once

// The runtime hosts; an honest joiner and one to six hostile connections join it, crowds of
// connections arrive from the hostile addresses and a late joiner may try to join.

#include "tests/fuzz/network_fuzz/script.hpp"

#include <cstdint>

namespace varn::fuzz {

// `part`, the input's first byte, chose the host's run; its high four bits, among others, how late
// the honest joiner's finish may reach the host over a lossy link.
void run_host(Script& script, std::uint8_t part);

} // namespace varn::fuzz
