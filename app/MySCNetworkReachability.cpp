#include "app/MySCNetworkReachability.h"

#include "app/App.h"

void MySCNetworkReachability::Event_Changed(int flags) {
  (void)flags;  // the current flags are read afresh by the refresh
  App()->update();
}

bool MySCNetworkReachability::Reachable() {
  return (Flags() & kSCNetworkReachabilityFlagsReachable) != 0;
}
