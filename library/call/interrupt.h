// The caller's request that the running call stop (betpilot_interrupt):
// process-wide, set from any thread or a signal handler. A call that sees it
// begins nothing new; it is cleared when the call ends.
#pragma once

namespace betpilot {

// Asks the running call to stop.
void request_interrupt();

// Whether the running call was asked to stop.
bool call_interrupted();

// Whether it was, clearing the request: the next call starts afresh.
bool take_interrupt();

}  // namespace betpilot
