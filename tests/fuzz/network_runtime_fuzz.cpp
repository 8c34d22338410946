// A LAN session as hostile peers drive it: the runtime as host, with an honest joiner, up to six
// hostile connections, crowds of more from eight addresses and a late joiner, or as a joiner of a
// hostile host, over links that lose and reorder unreliable packets and receivers that stall or go
// silent. Every process races a mirror of the race fleet on the test oval that steps whatever car
// states, controls and events its runtime accepted, taken and published through the scene session's
// own Linkup traffic. Nothing may throw out of a runtime, a step or that traffic; every car state
// accepted and every car after it is applied and after each step keeps every bound a car keeps (a
// rotation over the track, within the band above it, no faster nor spinning faster than a step lets
// it); neither the honest joiner nor the host may lose their session (a stalled receiver gets what it
// was sent late, and a player stalled in a race is never given up for what waits for it); a joiner
// arriving late is seated or told the session is full (and never while a player that vanished holds
// a place); no address holds more than its share of the host's connections; no peer receives more
// roster or pause announcements than a few each host update however many requests the others send;
// the host relays each player's race events in the order they were sent, takes a peer's finish
// only of a car its scene saw drive its laps and places finishes in the order of their times, an
// honest joiner's that reached it within the wait for a finish on its way at its own time; its
// copy of a peer's car counts every gate the car's states drove it through along the road and none
// past the car's pace; each car is driven, and its finish owned, by the process that owns it; each
// scene's race holds its LAN race's finishes and classifies to results of its humans in the host's
// order; once the links are quiet the honest joiner holds every gear, damage, finish and pause the
// host holds; and a joiner of a host that keeps to the protocol follows it into the race and agrees
// with what it was told.
#include "tests/fuzz/fuzz_support.hpp"
#include "tests/fuzz/network_fuzz/client_run.hpp"
#include "tests/fuzz/network_fuzz/host_run.hpp"
#include "tests/fuzz/network_fuzz/script.hpp"

VARN_FUZZ_HARNESS(data, size)
{
    varn::fuzz::Script script({data, size});
    std::uint8_t const part = script.u8();
    if (part % 4 == 0) {
        varn::fuzz::run_client(script);
    } else {
        varn::fuzz::run_host(script, part);
    }
    return 0;
}
