#include "platform/ResourcesPort.h"
#include "platform/linux/Factories.h"

// Placeholder until the real implementation lands.
std::shared_ptr<ResourcesPort> MakeBundleResources() {
  return nullptr;
}
