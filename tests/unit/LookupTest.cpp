/*
 * Checks how startdownload picks the service, the bound address and the headers of each address
 * lookup. With the VPN option on, the first up interface whose name starts with utun or ppp and
 * has an address binds a request to the app's address service URL. Otherwise a reported rate limit
 * sends an unbound request there, and without one the request goes unbound to the IP-information
 * endpoint. The two services keep separate request slots, downloadsocket and downloadsocket2, and
 * each lookup replaces only the slot of the service it asked. The URL itself comes from
 * AddressServiceURL at open.
 */
#include <gtest/gtest.h>

#include "app/AddressServiceURL.h"
#include "app/Endpoints.h"
#include "app/myhttpsocket.h"
#include "app/myhttpsocket2.h"
#include "settings/Pref.h"
#include "tests/unit/RecordingApp.h"

namespace {

std::string HostOf(const std::string& url) {
  auto start = url.find("://") + 3;
  return url.substr(start, url.find('/', start) - start);
}

// A machine whose kit list (read first by a lookup) differs from the framework's list (read
// after it), as when an interface changes between the two reads.
class TwoListNetwork : public FakeNetwork {
 public:
  // Always reads the base list first. When kitNext is set it hands out the kit list once and
  // clears the flag, so the next read by the same lookup gets the framework list.
  std::vector<InterfaceInfo> Interfaces() override {
    auto framework = FakeNetwork::Interfaces();
    if (kitNext) {
      kitNext = false;
      return kit;
    }
    return framework;
  }
  std::vector<InterfaceInfo> kit;
  // Set before each startdownload that should see the differing lists, since one read consumes it.
  bool kitNext = false;
};

class LookupTest : public ::testing::Test {
 protected:
  // Opens the app and calls Forget before each test; the tests below count HTTP calls from index 0
  // after this.
  void SetUp() override {
    h.Open();
    h.Forget();
  }

  void Interfaces(std::vector<InterfaceInfo> list) {
    h.ports.network->interfaces = std::move(list);
  }
  // at() throws on a missing call, so a test that expected a request fails instead of reading past
  // the end.
  const HTTPRequest& Request(size_t index) { return h.ports.http->calls.at(index).request; }
  const HTTPRequest& LastRequest() { return h.ports.http->calls.back().request; }

  RecordingHarness h;
};

// A qualifying VPN interface binds the address-service request to its address, sends the app's
// long version as User-Agent and records the interface on the request. The IP-information request
// is not made, so downloadsocket2 stays null.
TEST_F(LookupTest, VPNInterfaceBindsARequestToTheAddressService) {
  Pref::DisplayVPNIP(true);
  Interfaces({{"eth0", true, "192.168.1.5"}, {"utun2", true, "10.8.0.2"}});
  h.app->startdownload();
  ASSERT_EQ(h.ports.http->calls.size(), 1u);
  EXPECT_EQ(Request(0).url, h.app->URL);
  EXPECT_EQ(Request(0).bindAddress, "10.8.0.2");
  EXPECT_EQ(h.ports.http->Header(0, "User-Agent"), h.app->LongVersion());
  ASSERT_NE(h.app->downloadsocket, nullptr);
  ASSERT_NE(h.app->downloadsocket->NetworkInterface(), nullptr);
  EXPECT_EQ(h.app->downloadsocket->NetworkInterface()->Name(), "utun2");
  // No question to the IP-information service, though no rate limit was reported.
  EXPECT_FALSE(h.app->RateExceeded);
  EXPECT_EQ(h.app->downloadsocket2, nullptr);
}

// An interface with an empty address does not qualify, so the later ppp0 is bound even though
// utun0 comes first.
TEST_F(LookupTest, VPNInterfaceWithoutAddressIsPassedOver) {
  Pref::DisplayVPNIP(true);
  Interfaces({{"utun0", true, ""}, {"eth0", true, "192.168.1.5"}, {"ppp0", true, "10.64.0.9"}});
  h.app->startdownload();
  ASSERT_EQ(h.ports.http->calls.size(), 1u);
  EXPECT_EQ(Request(0).url, h.app->URL);
  EXPECT_EQ(Request(0).bindAddress, "10.64.0.9");
  EXPECT_EQ(h.app->downloadsocket->NetworkInterface()->Name(), "ppp0");
}

// List order decides between qualifying interfaces, not the prefix: ppp1 precedes utun1 and wins.
TEST_F(LookupTest, FirstQualifyingVPNInterfaceWins) {
  Pref::DisplayVPNIP(true);
  Interfaces({{"ppp1", true, "10.1.1.1"}, {"utun1", true, "10.2.2.2"}});
  h.app->startdownload();
  EXPECT_EQ(LastRequest().bindAddress, "10.1.1.1");
}

TEST_F(LookupTest, OnlyUpInterfacesNamedUtunOrPppQualify) {
  struct Row {
    std::string name;
    bool up;
    bool qualifies;
  };
  // Qualifying needs the interface up and its name to begin with utun or ppp. A bare prefix such
  // as "utun" counts, while "tun0", "pp0" and "xutun0" do not.
  const Row rows[] = {
      {"utun", true, true},    {"ppp", true, true},   {"utun7", true, true},
      {"ppp0", true, true},    {"tun0", true, false}, {"pp0", true, false},
      {"xutun0", true, false}, {"eth0", true, false}, {"utun3", false, false},
      {"ppp0", false, false},
  };
  Pref::DisplayVPNIP(true);
  // A qualifying interface decides before a reported rate limit does: the lookup is bound to it
  // either way. Without one, the rate limit picks the service, unbound.
  for (bool rateExceeded : {false, true}) {
    h.app->RateExceeded = rateExceeded;
    for (const auto& row : rows) {
      SCOPED_TRACE(row.name + (row.up ? " up" : " down") +
                   (rateExceeded ? ", rate limit reported" : ""));
      // eth0 is listed first each time, so a non-qualifying row leaves no candidate at all.
      Interfaces({{"eth0", true, "192.168.1.5"}, {row.name, row.up, "10.9.0.1"}});
      h.app->startdownload();
      if (row.qualifies) {
        EXPECT_EQ(LastRequest().url, h.app->URL);
        EXPECT_EQ(LastRequest().bindAddress, "10.9.0.1");
      } else {
        // Without a candidate the request is unbound and its service follows the rate limit.
        EXPECT_EQ(LastRequest().url, rateExceeded ? h.app->URL : Endpoints::kIPInfoURL);
        EXPECT_EQ(LastRequest().bindAddress, "");
      }
    }
  }
}

// The bound address comes from utun2, but the interface recorded on the request is br0, the later
// entry with the same address, though br0 is down and its name does not qualify.
TEST_F(LookupTest, SameAddressTwiceBindsTheInterfaceWithTheHigherIndex) {
  Pref::DisplayVPNIP(true);
  Interfaces(
      {{"utun2", true, "10.8.0.2"}, {"eth0", true, "192.168.1.5"}, {"br0", false, "10.8.0.2"}});
  h.app->startdownload();
  EXPECT_EQ(LastRequest().bindAddress, "10.8.0.2");
  ASSERT_NE(h.app->downloadsocket->NetworkInterface(), nullptr);
  EXPECT_EQ(h.app->downloadsocket->NetworkInterface()->Name(), "br0");
}

// The lookup reads the kit list and finds utun1, then reads the framework list, which lacks that
// address. It then behaves as with the option off: the IP-information service with a curl
// User-Agent, or with a rate limit the address service, unbound and with no interface recorded.
TEST_F(LookupTest, VPNAddressTheFrameworkLacksGoesOnAsWithoutTheOption) {
  auto network = std::make_shared<TwoListNetwork>();
  h.ports.network = network;
  h.ports.Install();
  network->kit = {{"utun1", true, "10.8.0.2"}};
  network->interfaces = {{"eth0", true, "192.168.1.5"}};
  Pref::DisplayVPNIP(true);

  network->kitNext = true;
  h.app->startdownload();
  ASSERT_EQ(h.ports.http->calls.size(), 1u);
  EXPECT_EQ(Request(0).url, Endpoints::kIPInfoURL);
  EXPECT_EQ(Request(0).bindAddress, "");
  EXPECT_EQ(h.ports.http->Header(0, "User-Agent"), "curl/7.43.0");

  h.app->RateExceeded = true;
  network->kitNext = true;
  h.app->startdownload();
  ASSERT_EQ(h.ports.http->calls.size(), 2u);
  EXPECT_EQ(Request(1).url, h.app->URL);
  EXPECT_EQ(Request(1).bindAddress, "");
  EXPECT_EQ(h.app->downloadsocket->NetworkInterface(), nullptr);
}

// With the option off a present VPN interface is ignored; a reported rate limit alone sends the
// request, unbound, to the address service.
TEST_F(LookupTest, AfterARateLimitLookupsGoUnboundToTheAddressService) {
  Interfaces({{"utun2", true, "10.8.0.2"}});  // present, but the option is off
  h.app->RateExceeded = true;
  h.app->startdownload();
  ASSERT_EQ(h.ports.http->calls.size(), 1u);
  EXPECT_EQ(Request(0).url, h.app->URL);
  EXPECT_EQ(Request(0).bindAddress, "");
  EXPECT_EQ(h.ports.http->Header(0, "User-Agent"), h.app->LongVersion());
  EXPECT_NE(h.app->downloadsocket, nullptr);
  EXPECT_EQ(h.app->downloadsocket2, nullptr);
}

// The address-service request stays the same object while the two later lookups go to the
// IP-information service, and the second of those replaces the first; three HTTP calls are made in
// all.
TEST_F(LookupTest, EachLookupReplacesOnlyItsOwnServicesRequest) {
  h.app->RateExceeded = true;
  h.app->startdownload();
  auto addressRequest = h.app->downloadsocket;
  ASSERT_NE(addressRequest, nullptr);

  h.app->RateExceeded = false;
  h.app->startdownload();
  auto first = h.app->downloadsocket2;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(h.app->downloadsocket, addressRequest);

  h.app->startdownload();
  EXPECT_NE(h.app->downloadsocket2, nullptr);
  EXPECT_NE(h.app->downloadsocket2, first);
  EXPECT_EQ(h.app->downloadsocket, addressRequest);
  EXPECT_EQ(h.ports.http->calls.size(), 3u);
}

// Headers are compared as a whole list, so their order and the absence of any extra header are
// pinned. The first lookup goes to the IP-information service, whose Host comes from its URL; the
// second, after a rate limit, goes to the address service with kAddressHost.
TEST_F(LookupTest, RequestsCarryExactlyTheirHeaders) {
  h.app->startdownload();
  h.app->RateExceeded = true;
  h.app->startdownload();
  ASSERT_EQ(h.ports.http->calls.size(), 2u);

  EXPECT_EQ(Request(0).url, Endpoints::kIPInfoURL);
  EXPECT_EQ(Request(0).headers, (HeaderList{{"Host", HostOf(Endpoints::kIPInfoURL)},
                                            {"Accept", "*/*"},
                                            {"Accept-Language", "en"},
                                            {"User-Agent", "curl/7.43.0"}}));
  EXPECT_EQ(Request(1).headers, (HeaderList{{"Host", Endpoints::kAddressHost},
                                            {"Accept", "*/*"},
                                            {"Accept-Language", "en"},
                                            {"User-Agent", h.app->LongVersion()}}));
}

TEST(AddressServiceURL, VersionNumbersFollowEachOtherWithoutSeparator) {
  struct Row {
    int major, minor;
    std::string script;
  };
  // Major and minor are written one after the other, so 1.12 and 11.2 both give getip112.cgi and
  // 10.10 gives getip1010.cgi.
  const Row rows[] = {
      {2, 5, "getip25.cgi"}, {1, 12, "getip112.cgi"}, {11, 2, "getip112.cgi"},
      {3, 0, "getip30.cgi"}, {1, 0, "getip10.cgi"},   {10, 10, "getip1010.cgi"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.major) + "." + std::to_string(row.minor));
    EXPECT_EQ(AddressServiceURL(row.major, row.minor),
              std::string("http://") + Endpoints::kAddressHost + "/cgi-bin/" + row.script);
  }
}

// The URL set by Open must match AddressServiceURL for the app's own version, spelled out in full
// as a second check.
TEST_F(LookupTest, OpenBuildsTheURLFromTheApplicationsVersion) {
  EXPECT_EQ(h.app->URL, AddressServiceURL(h.app->MajorVersion(), h.app->MinorVersion()));
  EXPECT_EQ(h.app->URL, std::string("http://") + Endpoints::kAddressHost + "/cgi-bin/getip" +
                            std::to_string(h.app->MajorVersion()) +
                            std::to_string(h.app->MinorVersion()) + ".cgi");
}

}  // namespace
