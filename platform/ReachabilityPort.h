#pragma once

#include <functional>
#include <string>

// Watches whether a host name can be reached. Flags use the reachable bit 2.
class ReachabilityPort {
 public:
  virtual ~ReachabilityPort() = default;
  // Starts watching host; 0 when the watch cannot be set up. changed is called from the main
  // loop once the reachability after a change is known: at the start and after each (debounced)
  // network change, with the answer to the question asked after it, or after about a second
  // without one with the last known flags (0 at the start); and again when a later answer changes
  // the flags. A change that alters neither the flags nor the network facts a refresh reads is
  // not told.
  virtual unsigned long Watch(const std::string& host, std::function<void(int flags)> changed) = 0;
  // The last known flags of that watch (0 before the first answer).
  virtual int Flags(unsigned long id) = 0;
  virtual void Unwatch(unsigned long id) = 0;
};
