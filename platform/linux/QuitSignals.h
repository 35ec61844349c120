#pragma once

// SIGTERM, SIGINT and SIGHUP (log-out, Ctrl+C, a closed terminal) end the program as its Quit
// command does: the Close event runs, the status item and its files go, the exit status is the
// quit's. Delivered on the main loop like every other event.
void QuitOnSignals();
