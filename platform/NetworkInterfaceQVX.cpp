/*
 * Builds the kit's interface list from the network port, one object per reported interface in the
 * port's order. Merge is ignored.
 */
#include "platform/NetworkInterfaceQVX.h"

#include "platform/NetworkPort.h"
#include "platform/Ports.h"

std::shared_ptr<std::vector<std::shared_ptr<NetworkInterfaceQVX>>>
NetworkInterfaceQVX::AllInterfaces(bool Merge) {
  (void)Merge;
  auto list = std::make_shared<std::vector<std::shared_ptr<NetworkInterfaceQVX>>>();
  for (const auto& info : Ports::Network().Interfaces()) {
    list->push_back(std::make_shared<NetworkInterfaceQVX>(info.name, info.up, info.ipv4));
  }
  return list;
}
