// The command that users and the desktop start: it holds the quit signals and starts the program.
//
// The program links GTK, GLib and the indicator libraries; the dynamic loader spends tens of
// milliseconds mapping them before any code of the program can run, and a TERM, INT or HUP in
// that time would end it by the default action, leaving whatever it had begun. This command
// links nothing but libc, so it runs at once: it blocks the quit signals, which stays so across
// exec, and execs the program, which unblocks them once its handlers are in place (a signal that
// came meanwhile waits, pending, until then).
//
// Plain libc only: nothing here may take time or fail before the signals are held.

#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

// The program from the folder of this command: as installed (the way is fixed at configure time;
// "../libexec/ipstatus" with the usual folders), else as the build tree lays out its bundle.
#ifndef IPSTATUS_PROGRAM_FROM_BINDIR
#error "IPSTATUS_PROGRAM_FROM_BINDIR must name the program relative to the binaries' folder"
#endif
constexpr const char* kInstalledWay = IPSTATUS_PROGRAM_FROM_BINDIR;
constexpr const char* kBundleWay = "../libexec/ipstatus";

int main(int, char** argv) {
  sigset_t quitSignals;
  sigemptyset(&quitSignals);
  sigaddset(&quitSignals, SIGTERM);
  sigaddset(&quitSignals, SIGINT);
  sigaddset(&quitSignals, SIGHUP);
  sigprocmask(SIG_BLOCK, &quitSignals, nullptr);

  char folder[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", folder, sizeof folder - 1);
  if (length <= 0) {
    fprintf(stderr, "ipstatus: cannot tell where this command lies (/proc/self/exe): %s\n",
            strerror(length < 0 ? errno : ENOENT));
    return 127;
  }
  folder[length] = '\0';
  if (char* slash = strrchr(folder, '/')) *slash = '\0';

  const char* const ways[] = {kInstalledWay, kBundleWay};
  const size_t count = strcmp(kInstalledWay, kBundleWay) == 0 ? 1 : 2;
  char reported[PATH_MAX] = "";
  int reason = 0;
  for (size_t i = 0; i < count; ++i) {
    char program[PATH_MAX];
    int fits = snprintf(program, sizeof program, "%s/%s", folder, ways[i]);
    if (fits < 0 || static_cast<size_t>(fits) >= sizeof program) {
      errno = ENAMETOOLONG;
    } else {
      execv(program, argv);  // returns only when it fails
    }
    int error = errno;
    // The first failure says why, unless it only says that the installed program is not there.
    if (reason == 0 || (reason == ENOENT && error != ENOENT)) {
      snprintf(reported, sizeof reported, "%s", program);
      reason = error;
    }
  }
  fprintf(stderr, "ipstatus: cannot start %s: %s\n", reported, strerror(reason));
  return 127;
}
