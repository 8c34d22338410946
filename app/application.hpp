#pragma once

namespace varn {

struct Options;

// Owns the whole run: start-up, the main loop and shutdown. Returns after an orderly shutdown;
// any failure escapes as an exception after everything already created has been destroyed.
void application(Options const& options);

} // namespace varn
