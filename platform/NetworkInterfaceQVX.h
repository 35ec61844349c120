#pragma once

#include <memory>
#include <string>
#include <vector>

// The kit's view of one network interface.
class NetworkInterfaceQVX {
 public:
  NetworkInterfaceQVX(std::string name, bool up, std::string ipv4)
      : name_(std::move(name)), up_(up), ipv4_(std::move(ipv4)) {}

  const std::string& Name() const { return name_; }
  bool Up() const { return up_; }
  const std::string& IPv4() const { return ipv4_; }

  // The machine's interfaces from index 0; never nil: when they cannot be read the list is empty.
  // Merge is accepted for the kit's signature; each interface is always one entry.
  static std::shared_ptr<std::vector<std::shared_ptr<NetworkInterfaceQVX>>> AllInterfaces(
      bool Merge);

 private:
  std::string name_;
  bool up_;
  std::string ipv4_;
};
