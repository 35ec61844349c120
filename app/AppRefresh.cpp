/*
 * Refreshes the shown address. update first retitles the local-address item. It then either shows
 * a local address at once or, behind a router with the host reachable, starts a request whose
 * reply socket later calls ShowNewIP. startdownload picks that request: one bound to a VPN
 * interface, the plain-text service once rate-limited, or the JSON service otherwise.
 */
#include <vector>

#include "app/App.h"
#include "app/Endpoints.h"
#include "app/MySCNetworkReachability.h"
#include "app/myhttpsocket.h"
#include "app/myhttpsocket2.h"
#include "platform/HTTPSocket.h"
#include "platform/NetworkInterfaceQVX.h"
#include "platform/System.h"
#include "settings/LocalizationModule.h"
#include "settings/Pref.h"

void App::update() {
  // Once Event_Close has dropped the status item, there is nothing to refresh.
  if (!s) return;

  TCPSocket socket;
  std::string local = socket.LocalAddress();
  if (local != LastLocalAddress) {
    LastLocalAddress = local;
    NotNil(LocalIPMenu, "local address item")->Title(LocalizationModule::kLocalIP("") + local);
  }

  if (!Pref::behindRouter()) {
    UpdateLocalAddress(false);
    return;
  }

  // Behind a router but unreachable, the local address is shown with fallback set, so ShowNewIP
  // marks it with !.
  if (NotNil(sc, "reachability watch")->Reachable()) {
    NotNil(timemenuitem, "time item")->Title(LocalizationModule::kWaitingForRouter(""));
    startdownload();
  } else {
    UpdateLocalAddress(true);
  }
}

void App::UpdateLocalAddress(bool fallback) {
  // Show Multipe needs at least two interfaces, and showLastIP needs at least one; with fewer,
  // both fall through to the socket's local address.
  if (Pref::ShowMultipe()) {
    std::vector<std::string> addresses;
    int count = System::NetworkInterfaceCount();
    for (int i = 0; i < count; ++i)
      addresses.push_back(System::GetNetworkInterface(i)->IPAddress());
    if (addresses.size() >= 2) {
      std::string joined;
      for (size_t i = 0; i < addresses.size(); ++i) joined += (i > 0 ? "  " : "") + addresses[i];
      ShowNewIP(joined, fallback, "");
      return;
    }
  } else if (Pref::showLastIP()) {
    int count = System::NetworkInterfaceCount();
    if (count >= 1) {
      ShowNewIP(System::GetNetworkInterface(count - 1)->IPAddress(), fallback, "");
      return;
    }
  }
  TCPSocket socket;
  ShowNewIP(socket.LocalAddress(), fallback, "");
}

void App::startdownload() {
  // Looks for an up utun or ppp interface with an IPv4 address. It binds the request to the System
  // interface, searched from the last index down, that carries the same address. With no match,
  // the normal choice below applies.
  if (Pref::DisplayVPNIP()) {
    auto list = NetworkInterfaceQVX::AllInterfaces(false);
    if (list) {
      for (const auto& vpn : *list) {
        if (!vpn || !vpn->Up()) continue;
        const std::string& name = vpn->Name();
        if (name.rfind("utun", 0) != 0 && name.rfind("ppp", 0) != 0) continue;
        if (vpn->IPv4().empty()) continue;
        for (int i = System::NetworkInterfaceCount() - 1; i >= 0; --i) {
          auto candidate = System::GetNetworkInterface(i);
          if (candidate->IPAddress() != vpn->IPv4()) continue;
          downloadsocket = std::make_shared<myhttpsocket>();
          downloadsocket->NetworkInterface(candidate);
          downloadsocket->SetRequestHeader("User-Agent", ::App()->LongVersion());
          downloadsocket->Get(URL);
          return;
        }
      }
    }
  }

  if (RateExceeded) {
    downloadsocket = std::make_shared<myhttpsocket>();
    downloadsocket->SetRequestHeader("User-Agent", ::App()->LongVersion());
    downloadsocket->Get(URL);
    return;
  }

  // The JSON reply also carries the country, which myhttpsocket2 reads.
  downloadsocket2 = std::make_shared<myhttpsocket2>();
  downloadsocket2->SetRequestHeader("User-Agent", "curl/7.43.0");
  downloadsocket2->Get(Endpoints::kIPInfoURL);
}
