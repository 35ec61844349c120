/*
 * Keeps one process-wide PortSet and hands out its ports. Install replaces the whole set, and
 * Installed exposes it with possibly empty slots. Each named accessor returns a reference, or
 * throws RuntimeException naming the missing port.
 */
#include "platform/Ports.h"

#include "platform/RuntimeException.h"

namespace {
// A function-local static, so the set exists on first use whatever the order of static
// initialization.
PortSet& Storage() {
  static PortSet ports;
  return ports;
}

template <typename T>
T& Require(const std::shared_ptr<T>& port, const char* name) {
  if (!port) throw RuntimeException(std::string("no ") + name + " port installed");
  return *port;
}
}  // namespace

namespace Ports {
// Replaces every slot at once; a slot empty in the new set drops any port installed there before.
void Install(PortSet ports) {
  Storage() = std::move(ports);
}
PortSet& Installed() {
  return Storage();
}

RunLoopPort& RunLoop() {
  return Require(Storage().runLoop, "run loop");
}
HTTPPort& HTTP() {
  return Require(Storage().http, "HTTP");
}
NetworkPort& Network() {
  return Require(Storage().network, "network");
}
ReachabilityPort& Reachability() {
  return Require(Storage().reachability, "reachability");
}
PreferencesPort& Preferences() {
  return Require(Storage().preferences, "preferences");
}
StatusAreaPort& StatusArea() {
  return Require(Storage().statusArea, "status area");
}
NotificationPort& Notifications() {
  return Require(Storage().notifications, "notification");
}
DesktopPort& Desktop() {
  return Require(Storage().desktop, "desktop");
}
SystemPort& System() {
  return Require(Storage().system, "system");
}
LogPort& Log() {
  return Require(Storage().log, "log");
}
LocalizationPort& Localization() {
  return Require(Storage().localization, "localization");
}
ResourcesPort& Resources() {
  return Require(Storage().resources, "resources");
}
}  // namespace Ports
