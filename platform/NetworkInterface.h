#pragma once

#include <string>

// One entry of the framework's list of network interfaces.
class NetworkInterface {
 public:
  NetworkInterface(std::string name, std::string address)
      : name_(std::move(name)), address_(std::move(address)) {}
  const std::string& Name() const { return name_; }
  // The IPv4 address as text; "" when the interface has none.
  const std::string& IPAddress() const { return address_; }

 private:
  std::string name_;
  std::string address_;
};
