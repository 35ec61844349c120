#pragma once

#include <functional>
#include <string>

// Watches whether a host name can be reached. Flags use the reachable bit 2.
class ReachabilityPort {
 public:
  virtual ~ReachabilityPort() = default;
  // Starts watching host; 0 when the watch cannot be set up. changed is called from the main
  // loop: first with the first answer, or after about a second without one (flags 0 then); after
  // that at once for each (debounced) network change, with the flags of the last answer, and
  // again when an answer changes the flags.
  virtual unsigned long Watch(const std::string& host, std::function<void(int flags)> changed) = 0;
  // The last known flags of that watch (0 before the first answer).
  virtual int Flags(unsigned long id) = 0;
  virtual void Unwatch(unsigned long id) = 0;
};
