#include "platform/System.h"

#include "platform/LocalizationPort.h"
#include "platform/LogPort.h"
#include "platform/NetworkPort.h"
#include "platform/Ports.h"
#include "platform/RuntimeException.h"

namespace System {

void DebugLog(const std::string& line) {
  Ports::Log().DebugLog(line);
}

int NetworkInterfaceCount() {
  return static_cast<int>(Ports::Network().Interfaces().size());
}

std::shared_ptr<NetworkInterface> GetNetworkInterface(int index) {
  auto list = Ports::Network().Interfaces();
  if (index < 0 || static_cast<size_t>(index) >= list.size()) {
    throw NilObjectException("no network interface at index " + std::to_string(index));
  }
  const auto& info = list[static_cast<size_t>(index)];
  return std::make_shared<NetworkInterface>(info.name, info.ipv4);
}

std::string _GetLocalizedString(const std::string& key, const std::string& defaultText,
                                const std::string& language) {
  auto text = Ports::Localization().Lookup(key, language);
  return text ? *text : defaultText;
}

}  // namespace System
