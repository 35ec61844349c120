/*
 * Builds the Linux implementation of each port into one PortSet and hands the whole set to
 * Ports::Install.
 */
#include "platform/linux/LinuxBackend.h"

#include "platform/Ports.h"
#include "platform/linux/Factories.h"

void InstallLinuxBackend() {
  PortSet ports;
  // The log comes first: the preferences file and the HTTP client are given it when they are made.
  ports.log = MakeStderrLog();
  ports.runLoop = MakeGLibRunLoop();
  ports.system = MakeLinuxSystem();
  ports.resources = MakeBundleResources();
  ports.localization = MakeTableLocalization();
  ports.preferences = MakePreferencesFile(IPSTATUS_APPLICATION_ID, ports.log);
  ports.network = MakeLinuxNetwork();
  ports.reachability = MakeGioReachability();
  ports.http = MakeCurlHTTP(ports.log);
  ports.desktop = MakeGtkDesktop();
  ports.statusArea = MakeIndicatorStatusArea();
  ports.notifications = MakeLibnotifyNotifications(IPSTATUS_APPLICATION_ID);
  Ports::Install(std::move(ports));
}
