#include "app/Startup.h"
#include "platform/linux/LinuxBackend.h"

int main() {
  InstallLinuxBackend();
  return StartProgram();
}
