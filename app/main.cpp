#include "app/Startup.h"
#include "platform/linux/LinuxBackend.h"
#include "platform/linux/QuitSignals.h"

int main() {
  // Before anything else: from here on a quit signal, whenever it comes, ends the run through the
  // quit path, so nothing that the start-up sets up is left behind by the signal's default action.
  // One that came while the libraries were being loaded was held by the starting command and is
  // taken here.
  QuitOnSignals();
  return StartProgram(InstallLinuxBackend);
}
