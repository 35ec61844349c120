#pragma once

#include <functional>
#include <memory>

// Listens for changes of the machine's addresses, routes and links and tells of them on the main
// loop, once per burst: one change (a cable plugged in, a route replaced) reaches the kernel as
// several messages a few milliseconds apart, and each call may cost the program a refresh.
class NetworkChanges {
 public:
  virtual ~NetworkChanges() = default;
};

// settled is called once the messages of a burst have stopped coming. The kernel's own route,
// address and link notifications are used when they can be; GIO's network monitor otherwise. Ending
// the listener (dropping what this returns) ends the calls.
std::unique_ptr<NetworkChanges> ListenForNetworkChanges(std::function<void()> settled);
