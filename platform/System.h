#pragma once

#include <memory>
#include <string>

#include "platform/NetworkInterface.h"

// The framework's global System object.
namespace System {
// One line to the debug log.
void DebugLog(const std::string& line);
// The number of interfaces, read anew.
int NetworkInterfaceCount();
// The interface at index (0 to count - 1) of the list that the last count read;
// NilObjectException outside that range.
std::shared_ptr<NetworkInterface> GetNetworkInterface(int index);
// The bundle's text for key in language ("" = the user's), else the default unchanged.
std::string _GetLocalizedString(const std::string& key, const std::string& defaultText,
                                const std::string& language);
}  // namespace System
