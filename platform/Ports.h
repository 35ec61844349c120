#pragma once

#include <memory>

class RunLoopPort;
class HTTPPort;
class NetworkPort;
class ReachabilityPort;
class PreferencesPort;
class StatusAreaPort;
class NotificationPort;
class DesktopPort;
class SystemPort;
class LogPort;
class LocalizationPort;
class ResourcesPort;

// The outside facilities the framework and the kit reach through. The program's start-up installs
// the Linux backend; tests install doubles.
struct PortSet {
  std::shared_ptr<RunLoopPort> runLoop;
  std::shared_ptr<HTTPPort> http;
  std::shared_ptr<NetworkPort> network;
  std::shared_ptr<ReachabilityPort> reachability;
  std::shared_ptr<PreferencesPort> preferences;
  std::shared_ptr<StatusAreaPort> statusArea;
  std::shared_ptr<NotificationPort> notifications;
  std::shared_ptr<DesktopPort> desktop;
  std::shared_ptr<SystemPort> system;
  std::shared_ptr<LogPort> log;
  std::shared_ptr<LocalizationPort> localization;
  std::shared_ptr<ResourcesPort> resources;
};

namespace Ports {
void Install(PortSet ports);
PortSet& Installed();

// Each accessor throws RuntimeException when its port is not installed.
RunLoopPort& RunLoop();
HTTPPort& HTTP();
NetworkPort& Network();
ReachabilityPort& Reachability();
PreferencesPort& Preferences();
StatusAreaPort& StatusArea();
NotificationPort& Notifications();
DesktopPort& Desktop();
SystemPort& System();
LogPort& Log();
LocalizationPort& Localization();
ResourcesPort& Resources();
}  // namespace Ports
