#pragma once

// SIGTERM, SIGINT and SIGHUP (log-out, Ctrl+C, a closed terminal) end the program as its Quit
// command does: the Close event runs, the status item and its files go, the exit status is the
// quit's. Delivered on the main loop like every other event: one that comes before the loop runs
// waits for it. A signal the program was started with ignored (nohup, a script that ignores
// Ctrl+C) stays ignored.
//
// The first thing the program does, before anything that a quit would have to undo is set up.
// The command that starts it (platform/linux/Launcher.cpp) holds the three signals from before
// the program's libraries are loaded; this releases them once their watches are in place.
void QuitOnSignals();
