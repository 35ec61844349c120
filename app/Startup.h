#pragma once

#include <functional>

// The program from its entry to its exit status, over the backend that installBackend installs.
// The backend is installed under the start-up's exception handling, so a backend that cannot be
// made ends in the framework's report and the exit steps, like any other start-up failure.
int StartProgram(const std::function<void()>& installBackend);

void _Main();
void _EarlyStartup();
void _NewAppInstance();
