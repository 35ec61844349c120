#pragma once

#include <memory>
#include <string>

#include "platform/Ports.h"

// The Linux implementation of each port.
std::shared_ptr<RunLoopPort> MakeGLibRunLoop();
// libcurl is loaded on the first request; a library that cannot be loaded fails the request and
// is reported on the log.
std::shared_ptr<HTTPPort> MakeCurlHTTP(std::shared_ptr<LogPort> log);
// The same over another library file name: lets tests see a library that cannot be loaded.
std::shared_ptr<HTTPPort> MakeCurlHTTP(std::shared_ptr<LogPort> log,
                                       const std::string& libraryName);
std::shared_ptr<NetworkPort> MakeLinuxNetwork();
std::shared_ptr<ReachabilityPort> MakeGioReachability();
// The preferences file of that application id under the user's configuration folder; a failed
// save and a file kept aside are reported on the log.
std::shared_ptr<PreferencesPort> MakePreferencesFile(const std::string& applicationId,
                                                     std::shared_ptr<LogPort> log);
std::shared_ptr<StatusAreaPort> MakeIndicatorStatusArea();
std::shared_ptr<NotificationPort> MakeLibnotifyNotifications(const std::string& applicationId);
std::shared_ptr<DesktopPort> MakeGtkDesktop();
std::shared_ptr<SystemPort> MakeLinuxSystem();
std::shared_ptr<LogPort> MakeStderrLog();
// Translation tables found in the program's data folder (DataFolder.h).
std::shared_ptr<LocalizationPort> MakeTableLocalization();
// Translation tables found in the given folder instead.
std::shared_ptr<LocalizationPort> MakeTableLocalization(const std::string& resourcesFolder);
// Pictures and the folder they lie in: the program's data folder (DataFolder.h).
std::shared_ptr<ResourcesPort> MakeBundleResources();
