#pragma once

// The session bus connection that the status item, the notifications and the desktop services
// share.

// From the first call on, a lost connection (the bus went away, or dropped us) is reported on
// standard error and ends the program as Quit does, instead of GDBus ending the process on the
// spot. Does nothing without a session bus.
void WatchSessionBus();

// Sends what is still queued on the connection (such as the answer to the menu call that asked to
// quit), waiting a short while at most. For the way out, once the run loop has ended.
void FlushSessionBus();
