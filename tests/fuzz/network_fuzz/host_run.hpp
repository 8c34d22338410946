#pragma once

// The runtime hosts; an honest joiner and one to six hostile connections join it, crowds of
// connections arrive from the hostile addresses and a late joiner may try to join.

#include "tests/fuzz/network_fuzz/script.hpp"

namespace varn::fuzz {

void run_host(Script& script);

} // namespace varn::fuzz
