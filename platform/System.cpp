#include "platform/System.h"

#include "platform/LocalizationPort.h"
#include "platform/LogPort.h"
#include "platform/NetworkPort.h"
#include "platform/Ports.h"
#include "platform/RuntimeException.h"

namespace {

// The list as the last count read it. Callers ask for the count and then for entries by index;
// answering those from the same reading keeps every index that the count allowed valid, also
// when an interface goes away in between.
std::vector<InterfaceInfo>& Listed() {
  static std::vector<InterfaceInfo> listed;
  return listed;
}

}  // namespace

namespace System {

void DebugLog(const std::string& line) {
  Ports::Log().DebugLog(line);
}

int NetworkInterfaceCount() {
  Listed() = Ports::Network().Interfaces();
  return static_cast<int>(Listed().size());
}

std::shared_ptr<NetworkInterface> GetNetworkInterface(int index) {
  const auto& list = Listed();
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
