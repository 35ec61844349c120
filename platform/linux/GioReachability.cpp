#include "platform/ReachabilityPort.h"
#include "platform/linux/Factories.h"

// Placeholder until the real implementation lands.
std::shared_ptr<ReachabilityPort> MakeGioReachability() {
  return nullptr;
}
