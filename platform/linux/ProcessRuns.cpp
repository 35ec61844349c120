/*
 * Parses the pid at the start of a leftover's name and asks the kernel, through a signal-0 kill,
 * whether that process exists.
 */
#include "platform/linux/ProcessRuns.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

long PidOf(const std::string& text) {
  char* end = nullptr;
  errno = 0;
  long pid = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str() || *end != '-' || pid <= 0) return 0;
  return pid;
}

bool ProcessRuns(long pid) {
  if (pid == static_cast<long>(getpid())) return false;
  // EPERM means the process exists under another user, so it still counts as running.
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}
