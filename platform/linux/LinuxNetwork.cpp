#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>

#include "platform/NetworkPort.h"
#include "platform/linux/Factories.h"

namespace {

// Any address outside the machine will do: the kernel picks the route and the source address at
// connect() of a UDP socket without sending anything. A public resolver's address stands for
// "the outside", as a default route would carry it.
constexpr const char* kOutsideAddress = "8.8.8.8";
constexpr uint16_t kOutsidePort = 53;

std::string AddressText(const in_addr& address) {
  std::array<char, INET_ADDRSTRLEN> text{};
  if (inet_ntop(AF_INET, &address, text.data(), text.size()) == nullptr) return "";
  return text.data();
}

// An IPv4 address labelled "eth0:1" belongs to eth0: the label is an old alias name, not an
// interface of its own.
std::string InterfaceName(const char* name) {
  std::string text = name != nullptr ? name : "";
  return text.substr(0, text.find(':'));
}

struct Entry {
  InterfaceInfo info;
  unsigned index = 0;  // kernel interface index; 0 when it cannot be read
  size_t seen = 0;     // position of the first sighting, to keep ties in the kernel's order
};

class LinuxNetwork : public NetworkPort {
 public:
  std::vector<InterfaceInfo> Interfaces() override {
    ifaddrs* raw = nullptr;
    if (getifaddrs(&raw) != 0) return {};
    std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> list(raw, &freeifaddrs);

    std::vector<Entry> entries;
    for (const ifaddrs* item = list.get(); item != nullptr; item = item->ifa_next) {
      if ((item->ifa_flags & IFF_LOOPBACK) != 0) continue;
      std::string name = InterfaceName(item->ifa_name);
      if (name.empty()) continue;
      auto entry = std::find_if(entries.begin(), entries.end(),
                                [&](const Entry& e) { return e.info.name == name; });
      if (entry == entries.end()) {
        Entry fresh;
        fresh.info.name = name;
        fresh.index = if_nametoindex(name.c_str());
        fresh.seen = entries.size();
        entries.push_back(std::move(fresh));
        entry = std::prev(entries.end());
      }
      entry->info.up = entry->info.up || (item->ifa_flags & IFF_UP) != 0;
      // A tun device's link entry carries no address at all.
      if (entry->info.ipv4.empty() && item->ifa_addr != nullptr &&
          item->ifa_addr->sa_family == AF_INET) {
        entry->info.ipv4 =
            AddressText(reinterpret_cast<const sockaddr_in*>(item->ifa_addr)->sin_addr);
      }
    }

    // The kernel's interface index gives an order that survives address changes; an interface
    // whose index cannot be read goes last.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
      unsigned ai = a.index == 0 ? ~0u : a.index;
      unsigned bi = b.index == 0 ? ~0u : b.index;
      return ai != bi ? ai < bi : a.seen < b.seen;
    });
    std::vector<InterfaceInfo> result;
    result.reserve(entries.size());
    for (auto& entry : entries) result.push_back(std::move(entry.info));
    return result;
  }

  std::string LocalAddress() override {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return "";
    std::string address;
    sockaddr_in outside{};
    outside.sin_family = AF_INET;
    outside.sin_port = htons(kOutsidePort);
    inet_pton(AF_INET, kOutsideAddress, &outside.sin_addr);
    // Without a route connect() fails (ENETUNREACH and the like): the machine has no address.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&outside), sizeof outside) == 0) {
      sockaddr_in local{};
      socklen_t length = sizeof local;
      if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 &&
          local.sin_family == AF_INET) {
        address = AddressText(local.sin_addr);
      }
    }
    close(fd);
    return address;
  }
};

}  // namespace

std::shared_ptr<NetworkPort> MakeLinuxNetwork() {
  return std::make_shared<LinuxNetwork>();
}
