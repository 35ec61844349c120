#include "platform/StatusAreaPort.h"
#include "platform/linux/Factories.h"

// Placeholder until the real implementation lands.
std::shared_ptr<StatusAreaPort> MakeIndicatorStatusArea() {
  return nullptr;
}
