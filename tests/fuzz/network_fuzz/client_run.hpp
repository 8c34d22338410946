#pragma once

// The runtime joins a host that the input plays: a script of the host's side of the protocol,
// broken by what the input adds. The joiner never holds a roster, settings or race the host did
// not send, its phases only move on (or back to the lobby from a race), and while the host keeps
// to the protocol it keeps its session and, once told all of it, races.

#include "tests/fuzz/network_fuzz/script.hpp"

namespace varn::fuzz {

void run_client(Script& script);

} // namespace varn::fuzz
