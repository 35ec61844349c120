#pragma once

#include <memory>
#include <string>

#include "platform/CFObjectQVX.h"

// The kit's reachability watch of a host name.
class SCNetworkReachabilityQVX : public CFObjectQVX {
 public:
  static constexpr int kSCNetworkReachabilityFlagsReachable = 2;

  SCNetworkReachabilityQVX() = default;
  ~SCNetworkReachabilityQVX() override;
  SCNetworkReachabilityQVX(const SCNetworkReachabilityQVX&) = delete;
  SCNetworkReachabilityQVX& operator=(const SCNetworkReachabilityQVX&) = delete;

  // Starts watching; false when the watch cannot be set up.
  bool CreateWithName(const std::string& host);
  // The current flags; 0 while nothing is known or when no watch runs.
  int Flags();

  virtual void Event_Changed(int flags) { (void)flags; }

 private:
  unsigned long watch_ = 0;
  // Lives as long as the watch: events still queued for a watch that is gone are dropped.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
