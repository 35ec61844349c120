#include "platform/SCNetworkReachabilityQVX.h"

#include "platform/Application.h"
#include "platform/Ports.h"
#include "platform/ReachabilityPort.h"

SCNetworkReachabilityQVX::~SCNetworkReachabilityQVX() {
  if (watch_ != 0) {
    try {
      Ports::Reachability().Unwatch(watch_);
    } catch (...) {
      // The port is gone; so is the watch.
    }
  }
}

bool SCNetworkReachabilityQVX::CreateWithName(const std::string& host) {
  auto& port = Ports::Reachability();
  if (watch_ != 0) port.Unwatch(watch_);
  watch_ = port.Watch(host, [this](int flags) {
    // The event may wait behind another one; it is dropped if the watch is gone by then.
    std::weak_ptr<bool> alive = alive_;
    DeliverEvent([this, alive, flags] {
      if (alive.lock()) Event_Changed(flags);
    });
  });
  return watch_ != 0;
}

int SCNetworkReachabilityQVX::Flags() {
  if (watch_ == 0) return 0;
  return Ports::Reachability().Flags(watch_);
}
