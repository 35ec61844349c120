#include "platform/NotificationPort.h"
#include "platform/linux/Factories.h"

// Placeholder until the real implementation lands.
std::shared_ptr<NotificationPort> MakeLibnotifyNotifications(const std::string&) {
  return nullptr;
}
