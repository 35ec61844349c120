#pragma once

#include "platform/SCNetworkReachabilityQVX.h"

// Watches the reachability of the watched host; every change refreshes the display.
class MySCNetworkReachability : public SCNetworkReachabilityQVX {
 public:
  void Event_Changed(int flags) override;
  virtual bool Reachable();
};
