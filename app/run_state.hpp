#pragma once

#include "app/race/loop_counters.hpp"
#include "app/shell/run_groups.hpp"

namespace varn {

// The whole run as the main loop holds it: each loop part is handed the groups it uses by name.
struct RunState {
    RunShell shell;
    RunSound sound;
    RunFrontend front;
    RunRace race;
    LoopCounters counters;
    RunHooks hooks;
};

} // namespace varn
