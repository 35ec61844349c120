#pragma once

#include <string>
#include <vector>

// One network interface as the machine lists it.
struct InterfaceInfo {
  std::string name;
  bool up = false;
  std::string ipv4;  // "" when the interface has no IPv4 address
};

// The machine's network interfaces and the source address of its route to the outside.
class NetworkPort {
 public:
  virtual ~NetworkPort() = default;
  // Every interface but loopback, one entry each, in a stable order.
  virtual std::vector<InterfaceInfo> Interfaces() = 0;
  // The address the kernel would send from to reach the outside; "" without a route.
  virtual std::string LocalAddress() = 0;
};
