#include "platform/DesktopPort.h"
#include "platform/linux/Factories.h"

// Placeholder until the real implementation lands.
std::shared_ptr<DesktopPort> MakeGtkDesktop() {
  return nullptr;
}
