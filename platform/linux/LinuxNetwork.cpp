#include "platform/NetworkPort.h"
#include "platform/linux/Factories.h"

// Placeholder until the real implementation lands.
std::shared_ptr<NetworkPort> MakeLinuxNetwork() {
  return nullptr;
}
