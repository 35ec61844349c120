#pragma once

#include <string>

// Leftovers (temporary files and folders) carry the pid of the process that made them at the
// start of a part of their name: "<pid>-<more>". The pid there, or 0 when the text does not start
// so.
long PidOf(const std::string& text);

// Whether the process of that pid still runs, so that its leftovers are still in use. Our own pid
// is not taken as running: a leftover with it comes from an earlier process with the same pid.
bool ProcessRuns(long pid);
