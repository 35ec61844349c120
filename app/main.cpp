#include "app/Startup.h"
#include "platform/linux/LinuxBackend.h"

int main() {
  return StartProgram(InstallLinuxBackend);
}
