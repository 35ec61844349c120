/*
 * Feeds replies through the HTTP double to the two request sockets and checks what each hands to
 * the app's display: myhttpsocket2 for the IP-information service and myhttpsocket for the address
 * service. For myhttpsocket2, a body containing "Rate limit exceeded" sets RateExceeded and sends
 * the next refresh to the address service. A JSON object with a string ip is shown with its
 * country code, turned into a flag for two capital letters, and any other body shows not
 * connected. After a page a socket is done and ignores errors; before one, each error shows not
 * connected.
 */
#include <gtest/gtest.h>

#include <functional>

#include "app/myhttpsocket.h"
#include "app/myhttpsocket2.h"
#include "settings/Pref.h"
#include "tests/unit/RecordingApp.h"

namespace {

// The display call for a failed or unreadable reply: an empty address, fallback true and no
// country.
const DisplayCall kNotConnected{"", true, ""};

class RepliesTest : public ::testing::Test {
 protected:
  // Opens the app and forgets what opening recorded, so each test starts from an empty record.
  void SetUp() override {
    h.Open();
    h.Forget();
  }

  // A request to the IP-information service, started the way a lookup starts it.
  std::shared_ptr<myhttpsocket2> AskIPInformation() {
    // The test holds the returned shared_ptr, so the socket is still alive when the double
    // delivers its page.
    auto socket = std::make_shared<myhttpsocket2>();
    socket->Get("http://ipinfo.io");
    return socket;
  }
  std::shared_ptr<myhttpsocket> AskAddressService() {
    auto socket = std::make_shared<myhttpsocket>();
    socket->Get(h.app->URL);
    return socket;
  }
  // Needs at least one recorded call, because size() - 1 on an empty list wraps to the largest
  // size_t.
  size_t LastRequest() { return h.ports.http->calls.size() - 1; }

  RecordingHarness h;
};

// --- IP-information service -------------------------------------------------------------------

struct RateLimitReply {
  std::string name;
  int status;
  std::string body;
};

void PrintTo(const RateLimitReply& reply, std::ostream* os) {
  *os << reply.name;
}

class RateLimitTest : public ::testing::TestWithParam<RateLimitReply> {
 protected:
  RecordingHarness h;
};

TEST_P(RateLimitTest, SwitchesToTheAddressServiceAndShowsTheLastAddressAgain) {
  h.Store("BehindRouter", true);
  h.Open();
  h.ports.reachability->flags = 2;
  h.app->ShowNewIP("203.0.113.7", false, "");
  h.Forget();

  auto socket = std::make_shared<myhttpsocket2>();
  socket->Get("http://ipinfo.io");
  // The rate-limit request is call 0, because the Open above started no HTTP call.
  h.ports.http->Page(0, GetParam().status, GetParam().body);

  EXPECT_TRUE(h.app->RateExceeded);
  EXPECT_TRUE(socket->done);
  // The last address again, then a refresh, which now asks the address service.
  ASSERT_GE(h.app->events.size(), 2u);
  EXPECT_EQ(h.app->events[0], "ShowNewIP");
  EXPECT_EQ(h.app->events[1], "update");
  EXPECT_EQ(h.app->shown, (std::vector<DisplayCall>{{"203.0.113.7", false, ""}}));
  ASSERT_EQ(h.ports.http->calls.size(), 2u);
  EXPECT_EQ(h.ports.http->calls[1].request.url, h.app->URL);
  // The address-service request carries the app's long version as its User-Agent.
  EXPECT_EQ(h.ports.http->Header(1, "User-Agent"), h.app->LongVersion());
  EXPECT_TRUE(h.ports.log->lines.empty());
  EXPECT_EQ(h.Label(), "203.0.113.7");
}

// Only the phrase decides, whatever the status code or format: plain text, HTML or a JSON member.
INSTANTIATE_TEST_SUITE_P(
    AnywhereInTheBody, RateLimitTest,
    ::testing::Values(
        RateLimitReply{"PlainText", 429, "Rate limit exceeded"},
        RateLimitReply{"HTMLPage", 200,
                       "<html><body>Sorry: Rate limit exceeded. Try later.</body></html>"},
        RateLimitReply{"ObjectWithErrorStatus", 500,
                       R"({"error": {"title": "Rate limit exceeded", "message": "upgrade"}})"},
        // Holds the phrase though it would also read as an ordinary reply.
        RateLimitReply{
            "OrdinaryObject", 200,
            R"({"ip": "198.51.100.1", "country": "US", "note": "Rate limit exceeded"})"}),
    [](const auto& info) { return info.param.name; });

TEST_F(RepliesTest, CountryCodesBecomeFlagsOnlyForTwoCapitals) {
  struct Row {
    std::string code, country;
  };
  // Only a code of exactly two capitals from A to Z becomes a flag. Lowercase letters, digits and
  // "[" (the character just after "Z") pass through unchanged, and any other length gives an empty
  // country.
  const Row rows[] = {
      {"US", "\U0001F1FA\U0001F1F8"},
      {"ZA", "\U0001F1FF\U0001F1E6"},
      {"AZ", "\U0001F1E6\U0001F1FF"},
      {"de", "de"},
      {"1A", "1A"},
      {"A1", "A1"},
      {"[A", "[A"},
      {"USA", ""},
      {"U", ""},
      {"", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.code);
    h.Forget();
    // The log is also cleared each round, because each reply adds one Country line.
    h.ports.log->lines.clear();
    auto socket = AskIPInformation();
    h.ports.http->Page(LastRequest(), 200,
                       R"({"ip": "198.51.100.23", "country": ")" + row.code + R"("})");
    ASSERT_EQ(h.app->shown.size(), 1u);
    EXPECT_EQ(h.app->shown[0], (DisplayCall{"198.51.100.23", false, row.country}));
    // The log has the code as the service sent it, never the flag.
    EXPECT_EQ(h.ports.log->lines, std::vector<std::string>{"Country: " + row.code});
  }
}

TEST_F(RepliesTest, FlagIsShownBeforeTheAddress) {
  Pref::DisplayCountry(true);
  auto socket = AskIPInformation();
  h.ports.http->Page(LastRequest(), 200, R"({"ip": "198.51.100.23", "country": "US"})");
  // With DisplayCountry on, the label puts the flag and a space before the address.
  EXPECT_EQ(h.Label(), "\U0001F1FA\U0001F1F8 198.51.100.23");
}

TEST_F(RepliesTest, UnreadableRepliesShowNotConnected) {
  // A top-level array, HTML, an empty body, an object without ip, a numeric ip and truncated JSON
  // all count as unreadable. None of them logs a country line or sets RateExceeded.
  const std::string bodies[] = {
      R"([{"ip": "198.51.100.23", "country": "US"}])",
      "<html><head><title>502 Bad Gateway</title></head></html>",
      "",
      R"({"country": "US"})",
      R"({"ip": 198, "country": "US"})",
      R"({"ip": "198.51.100.23", "country": "US")",
  };
  for (const auto& body : bodies) {
    SCOPED_TRACE(body);
    h.Forget();
    auto socket = AskIPInformation();
    h.ports.http->Page(LastRequest(), 200, body);
    EXPECT_EQ(h.app->shown, std::vector<DisplayCall>{kNotConnected});
    EXPECT_EQ(h.Label(), "not connected!");
    EXPECT_FALSE(h.app->RateExceeded);
    EXPECT_TRUE(h.ports.log->lines.empty());
  }
}

TEST_F(RepliesTest, ErrorStatusWithAnObjectIsHandledLikeAnyReply) {
  auto socket = AskIPInformation();
  // The status is not checked here: an object with a string ip at 500 is shown just as at 200.
  h.ports.http->Page(LastRequest(), 500, R"({"ip": "198.51.100.23", "country": "ZA"})");
  EXPECT_EQ(h.app->shown,
            (std::vector<DisplayCall>{{"198.51.100.23", false, "\U0001F1FF\U0001F1E6"}}));
  EXPECT_EQ(h.Label(), "198.51.100.23");
}

TEST_F(RepliesTest, OnlyJSONAndNilExceptionsAreHandledByTheIPInformationReply) {
  struct Row {
    std::string name;
    std::function<void()> raise;
    bool handledByTheReply;
  };
  // raiseOnShow throws from inside the first display call, while the reply is being handled. The
  // reply catches JSON and nil exceptions and shows not connected; any other exception leaves it.
  const Row rows[] = {
      {"JSONException", [] { throw JSONException("bad member"); }, true},
      {"NilObjectException", [] { throw NilObjectException("nil item"); }, true},
      {"NSExceptionQVX", [] { throw NSExceptionQVX("kit failed"); }, false},
      {"RuntimeException", [] { throw RuntimeException("display failed"); }, false},
  };
  const DisplayCall reply{"198.51.100.23", false, "\U0001F1FA\U0001F1F8"};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    h.Forget();
    h.ports.log->lines.clear();
    // posted is cleared, so an empty queue afterwards shows that a handled case posted nothing.
    h.ports.loop->posted.clear();
    auto socket = AskIPInformation();
    h.app->raiseOnShow = row.raise;
    h.ports.http->Page(LastRequest(), 200, R"({"ip": "198.51.100.23", "country": "US"})");
    if (row.handledByTheReply) {
      // The reply's own handler shows "not connected" and the run goes on.
      EXPECT_EQ(h.app->shown, (std::vector<DisplayCall>{reply, kNotConnected}));
      EXPECT_EQ(h.ports.log->lines, std::vector<std::string>{"Country: US"});
      EXPECT_TRUE(h.ports.loop->posted.empty());
    } else {
      // It leaves the reply for the application's unhandled-exception handler, which reports it
      // (and asks to quit).
      EXPECT_EQ(h.app->shown, std::vector<DisplayCall>{reply});
      ASSERT_GE(h.ports.log->lines.size(), 2u);
      EXPECT_EQ(h.ports.log->lines[0], "Country: US");
      // rfind at position 0 checks that the line starts with the prefix, whatever message follows.
      EXPECT_EQ(h.ports.log->lines[1].rfind("Exception: " + row.name + ": ", 0), 0u)
          << h.ports.log->lines[1];
    }
  }
}

// done stays false after an error, so a later error is handled again and shows not connected a
// second time.
TEST_F(RepliesTest, IPInformationErrorBeforeAPageShowsNotConnectedEachTime) {
  auto socket = AskIPInformation();
  h.ports.http->Error(LastRequest());
  h.ports.http->Error(LastRequest());
  EXPECT_EQ(h.app->shown, (std::vector<DisplayCall>{kNotConnected, kNotConnected}));
  EXPECT_EQ(h.Label(), "not connected!");
  EXPECT_FALSE(socket->done);
}

TEST_F(RepliesTest, IPInformationErrorAfterAPageDoesNothing) {
  auto socket = AskIPInformation();
  h.ports.http->Page(LastRequest(), 200, R"({"ip": "198.51.100.23", "country": "US"})");
  // done is set once a page has been handled; the error that follows then changes neither the
  // display nor the label.
  EXPECT_TRUE(socket->done);
  h.ports.http->Error(LastRequest());
  EXPECT_EQ(h.app->shown.size(), 1u);
  EXPECT_EQ(h.Label(), "198.51.100.23");
}

TEST_F(RepliesTest, LookupReplyReachesTheDisplay) {
  Pref::behindRouter(true);
  h.ports.reachability->flags = 2;
  // Router mode with flags 2 makes this refresh start request 0. Its reply updates LastIP as well
  // as the label.
  h.app->update();
  ASSERT_EQ(h.ports.http->calls.size(), 1u);
  h.ports.http->Page(0, 200, R"({"ip": "198.51.100.23", "country": "US"})");
  EXPECT_EQ(h.Label(), "198.51.100.23");
  EXPECT_EQ(h.app->LastIP, "198.51.100.23");
}

// --- Address service --------------------------------------------------------------------------

TEST_F(RepliesTest, AddressServicePassesTheBodyOnlyForSuccessStatuses) {
  struct Row {
    int status;
    std::string body, address;
  };
  // Statuses 200 to 299 pass the body through untouched, whitespace and newlines included. 199,
  // 300 and 404 show an empty address, with fallback false, unlike an error. Every row ends with
  // the socket done.
  const Row rows[] = {
      {199, "203.0.113.5", ""},
      {200, "203.0.113.5", "203.0.113.5"},
      {200, "203.0.113.5\n", "203.0.113.5\n"},
      {200, " 203.0.113.5 \r\n", " 203.0.113.5 \r\n"},
      {200, "", ""},
      {204, "", ""},
      {299, "203.0.113.5", "203.0.113.5"},
      {300, "203.0.113.5", ""},
      {404, "<html>Not Found</html>", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.status) + " " + row.body);
    h.Forget();
    auto socket = AskAddressService();
    h.ports.http->Page(LastRequest(), row.status, row.body);
    EXPECT_EQ(h.app->shown, (std::vector<DisplayCall>{{row.address, false, ""}}));
    EXPECT_TRUE(socket->done);
  }
}

// Unlike a page, an error does not mark the socket done, so a second error shows not connected
// again.
TEST_F(RepliesTest, AddressServiceErrorBeforeAPageShowsNotConnectedEachTime) {
  auto socket = AskAddressService();
  h.ports.http->Error(LastRequest());
  EXPECT_EQ(h.app->shown, std::vector<DisplayCall>{kNotConnected});
  h.ports.http->Error(LastRequest());
  EXPECT_EQ(h.app->shown, (std::vector<DisplayCall>{kNotConnected, kNotConnected}));
  EXPECT_FALSE(socket->done);
}

TEST_F(RepliesTest, AddressServiceErrorAfterAPageDoesNothing) {
  auto socket = AskAddressService();
  h.ports.http->Page(LastRequest(), 200, "203.0.113.5");
  h.ports.http->Error(LastRequest());
  EXPECT_EQ(h.app->shown, (std::vector<DisplayCall>{{"203.0.113.5", false, ""}}));
}

TEST_F(RepliesTest, TheReplyThatArrivesLastIsShown) {
  auto older = AskAddressService();
  auto newer = AskAddressService();
  h.ports.http->Page(1, 200, "203.0.113.2");
  h.ports.http->Page(0, 200, "203.0.113.1");
  EXPECT_EQ(h.Label(), "203.0.113.1");
}

}  // namespace
