#include <arpa/inet.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/HTTPPort.h"
#include "platform/HTTPSocket.h"
#include "platform/NetworkInterface.h"
#include "platform/Ports.h"
#include "platform/linux/Factories.h"
#include "tests/doubles/Doubles.h"
#include "tests/platform/ProgramCopy.h"

namespace {

using Clock = std::chrono::steady_clock;

// ---- A scripted HTTP server on loopback, one thread, every wait bounded ----

struct Connection {
  std::string peer;
  std::string request;
  bool sawEof = false;
  size_t bodySent = 0;
};

bool WaitFor(int fd, short events, int timeoutMs) {
  pollfd entry{fd, events, 0};
  return poll(&entry, 1, timeoutMs) > 0;
}

bool SendAll(int fd, const std::string& text) {
  size_t sent = 0;
  while (sent < text.size()) {
    if (!WaitFor(fd, POLLOUT, 5000)) return false;
    ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// True when the client closed its end within the time.
bool WaitForEof(int fd, int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  char buffer[4096];
  while (Clock::now() < deadline) {
    if (!WaitFor(fd, POLLIN, 100)) continue;
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return true;
  }
  return false;
}

class LoopbackServer {
 public:
  using Script = std::function<void(int fd, Connection& connection)>;

  // Serves that many connections, one after the other, each with the script.
  explicit LoopbackServer(Script script, int connections = 1) : script_(std::move(script)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_, 8) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "cannot listen on loopback";
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, connections] { Serve(connections); });
  }

  ~LoopbackServer() {
    Join();
    close(listener_);
  }

  std::string Url(const std::string& path = "") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  int Port() const { return port_; }

  // Requests read so far (each complete up to its blank line).
  int RequestsSeen() const { return requests_; }
  bool Finished() const { return finished_; }

  // Waits for the thread (bounded: each of its waits is) and gives what it recorded.
  const std::vector<Connection>& Join() {
    if (thread_.joinable()) thread_.join();
    return connections_;
  }

 private:
  void Serve(int connections) {
    for (int i = 0; i < connections; ++i) {
      if (!WaitFor(listener_, POLLIN, 5000)) break;
      sockaddr_in peer{};
      socklen_t length = sizeof peer;
      int fd = accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
      if (fd < 0) break;
      Connection connection;
      char text[INET_ADDRSTRLEN] = {};
      inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
      connection.peer = text;
      ReadRequest(fd, connection.request);
      ++requests_;
      script_(fd, connection);
      close(fd);
      connections_.push_back(std::move(connection));
    }
    finished_ = true;
  }

  static void ReadRequest(int fd, std::string& request) {
    char buffer[4096];
    auto deadline = Clock::now() + std::chrono::seconds(5);
    while (request.find("\r\n\r\n") == std::string::npos && Clock::now() < deadline) {
      if (!WaitFor(fd, POLLIN, 100)) continue;
      ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      request.append(buffer, static_cast<size_t>(n));
    }
  }

  Script script_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::atomic<int> requests_{0};
  std::atomic<bool> finished_{false};
  std::vector<Connection> connections_;
};

LoopbackServer::Script Reply(std::string response) {
  return [response](int fd, Connection&) { SendAll(fd, response); };
}

// Sends the head, then body bytes until the total is sent or the client stops taking them.
LoopbackServer::Script Stream(std::string head, size_t total) {
  return [head, total](int fd, Connection& connection) {
    if (!SendAll(fd, head)) return;
    std::string chunk(64 * 1024, 'x');
    while (connection.bodySent < total) {
      if (!WaitFor(fd, POLLOUT, 2000)) return;
      ssize_t n = send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      connection.bodySent += static_cast<size_t>(n);
    }
  };
}

// A free port on loopback that nobody listens on.
int ClosedPort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), length);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

size_t OpenDescriptors() {
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

// True when a file whose name holds that text is mapped into this process.
bool Mapped(const std::string& name) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    auto slash = line.rfind('/');
    if (slash != std::string::npos && line.find(name, slash) != std::string::npos) return true;
  }
  return false;
}

// Peak resident memory of the process, in KiB.
long PeakResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Sets environment variables for a scope and restores them after.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::initializer_list<std::pair<std::string, std::string>> values) {
    for (const auto& [name, value] : values) {
      const char* old = getenv(name.c_str());
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      setenv(name.c_str(), value.c_str(), 1);
    }
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// ---- What a request object reported ----

struct Page {
  std::string url;
  int status;
  InternetHeaders headers;
  std::string content;
};

struct Events {
  std::vector<Page> pages;
  std::vector<int> errors;
  size_t Count() const { return pages.size() + errors.size(); }
};

class RecordingSocket : public HTTPSocket {
 public:
  explicit RecordingSocket(std::shared_ptr<Events> events) : events_(std::move(events)) {}
  void Event_PageReceived(const std::string& url, int status, const InternetHeaders& headers,
                          const std::string& content) override {
    events_->pages.push_back({url, status, headers, content});
  }
  void Event_Error(int code) override { events_->errors.push_back(code); }

 private:
  std::shared_ptr<Events> events_;
};

class CurlHTTPTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PortSet ports;
    ports.runLoop = MakeGLibRunLoop();
    ports.http = MakeCurlHTTP(nullptr);
    Ports::Install(std::move(ports));
  }
  void TearDown() override { Ports::Install({}); }

  // Runs the GLib loop until done() or the time is up; false on time-out.
  static bool RunUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Wakes the blocking iteration now and then, so the deadline is noticed.
    guint tick = g_timeout_add(
        10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!done() && Clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
    g_source_remove(tick);
    return done();
  }
  static void RunFor(int ms) {
    RunUntil([] { return false; }, ms);
  }

  std::shared_ptr<Events> events = std::make_shared<Events>();

  std::shared_ptr<RecordingSocket> NewSocket() { return std::make_shared<RecordingSocket>(events); }
};

// ---- The request on the wire ----

TEST_F(CurlHTTPTest, SendsExactlyTheRequestLineAndHeaderLines) {
  struct Case {
    const char* path;
    const char* userAgent;  // "" removes the header
    const char* requestLine;
  };
  const Case cases[] = {
      {"", "curl/7.43.0", "GET / HTTP/1.0"},
      {"/cgi-bin/getip10.cgi", "1.0.0", "GET /cgi-bin/getip10.cgi HTTP/1.0"},
      {"/cgi-bin/getip10.cgi", "", "GET /cgi-bin/getip10.cgi HTTP/1.0"},
  };
  // A proxy named by the environment is not used: the request goes straight to the server.
  std::string proxy = "http://127.0.0.1:" + std::to_string(ClosedPort());
  ScopedEnvironment environment{{"http_proxy", proxy}, {"ALL_PROXY", proxy}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " with User-Agent '" + c.userAgent + "'");
    LoopbackServer server(Reply("HTTP/1.0 200 OK\r\n\r\nok"));
    auto socket = NewSocket();
    socket->SetRequestHeader("User-Agent", "placeholder");
    socket->SetRequestHeader("User-Agent", c.userAgent);
    socket->Get(server.Url(c.path));
    ASSERT_TRUE(RunUntil([&] { return events->Count() == 1; }));

    std::string expected = std::string(c.requestLine) +
                           "\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) +
                           "\r\nAccept: */*\r\nAccept-Language: en\r\n";
    if (*c.userAgent) expected += std::string("User-Agent: ") + c.userAgent + "\r\n";
    expected += "\r\n";
    auto& connections = server.Join();
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_EQ(connections[0].request, expected);
    events = std::make_shared<Events>();
  }
}

TEST_F(CurlHTTPTest, BoundRequestLeavesFromThatAddress) {
  LoopbackServer server(Reply("HTTP/1.0 200 OK\r\n\r\n203.0.113.9"));
  auto socket = NewSocket();
  socket->NetworkInterface(std::make_shared<NetworkInterface>("lo", "127.0.0.2"));
  socket->Get(server.Url("/"));
  ASSERT_TRUE(RunUntil([&] { return events->Count() == 1; }));
  ASSERT_EQ(events->pages.size(), 1u);
  EXPECT_EQ(events->pages[0].content, "203.0.113.9");
  EXPECT_EQ(server.Join().at(0).peer, "127.0.0.2");
}

// ---- Pages ----

TEST_F(CurlHTTPTest, AnyStatusArrivesAsAPageWithHeadersAndWholeBody) {
  struct Case {
    int status;
    std::string response;
    std::string body;
  };
  const std::string megabyte(1024 * 1024, 'a');
  const Case cases[] = {
      {200, "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n198.51.100.7\n", "198.51.100.7\n"},
      {404,
       "HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: 9\r\n\r\nnot found",
       "not found"},
      {500, "HTTP/1.1 500 Internal Server Error\r\nContent-Type: application/json\r\n\r\n{}", "{}"},
      {302,
       "HTTP/1.0 302 Found\r\nContent-Type: text/plain\r\nLocation: http://127.0.0.1:1/\r\n\r\n",
       ""},
      // As much as may be read: exactly the limit.
      {200, "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + megabyte, megabyte},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    LoopbackServer server(Reply(c.response));
    auto socket = NewSocket();
    socket->Get(server.Url("/page"));
    ASSERT_TRUE(RunUntil([&] { return events->Count() == 1; }));
    ASSERT_EQ(events->pages.size(), 1u);
    const auto& page = events->pages[0];
    EXPECT_EQ(page.url, server.Url("/page"));
    EXPECT_EQ(page.status, c.status);
    EXPECT_EQ(page.content.size(), c.body.size());
    EXPECT_TRUE(page.content == c.body);
    EXPECT_FALSE(page.headers.Value("content-type").empty());
    // No redirect is followed: one connection only, and the server saw it end.
    EXPECT_EQ(server.Join().size(), 1u);
    events = std::make_shared<Events>();
  }
}

TEST_F(CurlHTTPTest, ConnectionThatEndsMidBodyGivesThePageSoFar) {
  LoopbackServer server(Reply("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n0123456789"));
  auto socket = NewSocket();
  socket->Get(server.Url("/"));
  ASSERT_TRUE(RunUntil([&] { return events->Count() == 1; }));
  ASSERT_EQ(events->pages.size(), 1u);
  EXPECT_TRUE(events->errors.empty());
  EXPECT_EQ(events->pages[0].status, 200);
  EXPECT_EQ(events->pages[0].content, "0123456789");
  EXPECT_EQ(events->pages[0].headers.Value("Content-Length"), "100");
}

// ---- Errors ----

TEST_F(CurlHTTPTest, NoReplyGivesAnErrorAndNoPage) {
  struct Case {
    const char* name;
    std::function<std::string()> url;
    int code;
  };
  std::unique_ptr<LoopbackServer> silent;
  const Case cases[] = {
      {"connection refused",
       [] { return "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/"; }, 7},
      {"closed without a reply",
       [&] {
         silent = std::make_unique<LoopbackServer>([](int, Connection&) {});
         return silent->Url("/");
       },
       52},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto socket = NewSocket();
    socket->Get(c.url());
    EXPECT_EQ(events->Count(), 0u) << "reported from inside Get";
    ASSERT_TRUE(RunUntil([&] { return events->Count() == 1; }));
    RunFor(100);
    EXPECT_TRUE(events->pages.empty());
    EXPECT_EQ(events->errors, std::vector<int>{c.code});
    events = std::make_shared<Events>();
  }
}

TEST_F(CurlHTTPTest, BodyOverTheLimitIsAnErrorAndNotRead) {
  const size_t offered = 64u * 1024 * 1024;
  struct Case {
    const char* name;
    std::string head;
  };
  const Case cases[] = {
      {"announced", "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(offered) + "\r\n\r\n"},
      {"not announced", "HTTP/1.0 200 OK\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    long peakBefore = PeakResidentKiB();
    LoopbackServer server(Stream(c.head, offered));
    auto socket = NewSocket();
    socket->Get(server.Url("/"));
    ASSERT_TRUE(RunUntil([&] { return events->Count() == 1; }, 10000));
    ASSERT_TRUE(RunUntil([&] { return server.Finished(); }, 10000));
    RunFor(100);
    EXPECT_TRUE(events->pages.empty());
    EXPECT_EQ(events->errors.size(), 1u);
    // The client stopped taking the body long before the server could send it all.
    EXPECT_LT(server.Join().at(0).bodySent, offered / 4);
    EXPECT_LT(PeakResidentKiB() - peakBefore, 16 * 1024);
    events = std::make_shared<Events>();
  }
}

// ---- Requests that get no answer, cancelling ----

TEST_F(CurlHTTPTest, UnansweredRequestStaysOpenUntilReleasedThenLeavesNoDescriptor) {
  LoopbackServer server(
      [](int fd, Connection& connection) { connection.sawEof = WaitForEof(fd, 10000); });
  size_t descriptorsUnloaded = OpenDescriptors();
  // The first request loads libcurl and sets up what the client keeps for its whole life; count
  // the descriptors of one request from there.
  {
    LoopbackServer first(Reply("HTTP/1.0 200 OK\r\n\r\nfirst"));
    auto socket = NewSocket();
    socket->Get(first.Url("/"));
    ASSERT_TRUE(RunUntil([&] { return events->Count() == 1; }));
    ASSERT_EQ(events->pages.size(), 1u);
    events = std::make_shared<Events>();
  }
  size_t descriptorsBefore = OpenDescriptors();

  auto socket = NewSocket();
  socket->Get(server.Url("/"));
  ASSERT_TRUE(RunUntil([&] { return server.RequestsSeen() == 1; }));
  RunFor(1000);
  EXPECT_EQ(events->Count(), 0u);
  EXPECT_FALSE(server.Finished());

  socket.reset();
  ASSERT_TRUE(RunUntil([&] { return server.Finished(); }));
  EXPECT_TRUE(server.Join().at(0).sawEof);
  RunFor(100);
  EXPECT_EQ(events->Count(), 0u);
  EXPECT_EQ(OpenDescriptors(), descriptorsBefore);

  // The client going away closes what it kept too; the loaded library holds none.
  PortSet ports;
  ports.runLoop = Ports::Installed().runLoop;
  Ports::Install(std::move(ports));
  RunFor(100);
  EXPECT_EQ(OpenDescriptors(), descriptorsUnloaded);
}

TEST_F(CurlHTTPTest, ClientGoingAwayClosesItsConnectionsQuietly) {
  LoopbackServer server(
      [](int fd, Connection& connection) { connection.sawEof = WaitForEof(fd, 10000); });
  HTTPRequest request;
  request.url = server.Url("/");
  int reports = 0;
  Ports::HTTP().Start(
      request, [&](const HTTPResponse&) { ++reports; }, [&](int) { ++reports; });
  ASSERT_TRUE(RunUntil([&] { return server.RequestsSeen() == 1; }));

  PortSet ports;
  ports.runLoop = Ports::Installed().runLoop;
  Ports::Install(std::move(ports));  // the last reference to the client

  EXPECT_TRUE(server.Join().at(0).sawEof);
  // No watch or timer of the client is left to fire.
  RunFor(200);
  EXPECT_EQ(reports, 0);
}

TEST_F(CurlHTTPTest, CallbacksMayCancelAndStartRequests) {
  auto& http = Ports::HTTP();
  HTTPRequest request;

  // Two requests, each cancelling the other when it reports: whichever reports first, the other
  // must then stay silent, also when both finished in the same round of the loop.
  {
    LoopbackServer server(Reply("HTTP/1.0 200 OK\r\n\r\nboth"), 2);
    request.url = server.Url("/");
    request.headers = {{"Host", "127.0.0.1:" + std::to_string(server.Port())}};
    unsigned long first = 0, second = 0;
    int reports = 0;
    first = http.Start(
        request,
        [&](const HTTPResponse&) {
          ++reports;
          http.Cancel(second);
          http.Cancel(first);  // its own id: already over, harmless
        },
        [&](int) {
          ++reports;
          http.Cancel(second);
        });
    second = http.Start(
        request,
        [&](const HTTPResponse&) {
          ++reports;
          http.Cancel(first);
          http.Cancel(second);
        },
        [&](int) {
          ++reports;
          http.Cancel(first);
        });
    ASSERT_TRUE(RunUntil([&] { return reports > 0; }));
    RunUntil([&] { return server.Finished(); });
    RunFor(200);
    EXPECT_EQ(reports, 1);
  }

  // A page handler that starts the next request: that one runs and reports too.
  {
    LoopbackServer server(Reply("HTTP/1.0 200 OK\r\n\r\nagain"), 2);
    request.url = server.Url("/");
    std::vector<std::string> bodies;
    std::function<void(const HTTPResponse&)> onPage = [&](const HTTPResponse& response) {
      bodies.push_back(response.body);
      if (bodies.size() == 1) http.Start(request, onPage, [](int) {});
    };
    http.Start(request, onPage, [](int) {});
    ASSERT_TRUE(RunUntil([&] { return bodies.size() == 2; }));
    EXPECT_EQ(bodies, (std::vector<std::string>{"again", "again"}));
  }
}

TEST_F(CurlHTTPTest, RequestCancelledWithItsReplyWaitingNeverReports) {
  auto go = std::make_shared<std::atomic<bool>>(false);
  LoopbackServer server([go](int fd, Connection&) {
    for (int i = 0; i < 500 && !*go; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    SendAll(fd, "HTTP/1.0 200 OK\r\n\r\nlate");
  });
  HTTPRequest request;
  request.url = server.Url("/");
  int reports = 0;
  auto id = Ports::HTTP().Start(
      request, [&](const HTTPResponse&) { ++reports; }, [&](int) { ++reports; });
  ASSERT_TRUE(RunUntil([&] { return server.RequestsSeen() == 1; }));
  // The reply is sent and waits in the socket; the loop has not seen it.
  *go = true;
  for (int i = 0; i < 500 && !server.Finished(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(server.Finished());
  Ports::HTTP().Cancel(id);
  Ports::HTTP().Cancel(id);  // twice is harmless
  RunFor(300);
  EXPECT_EQ(reports, 0);
}

// ---- Loading libcurl ----

// A program that never makes a request never maps libcurl (nor what it pulls in). Like every case
// here this runs in a process of its own, so no earlier case has loaded libcurl.
TEST_F(CurlHTTPTest, LibcurlIsMappedByTheFirstRequestOnly) {
  RunFor(200);
  EXPECT_FALSE(Mapped("libcurl"));

  LoopbackServer server(Reply("HTTP/1.0 200 OK\r\n\r\nloaded"));
  auto socket = NewSocket();
  socket->Get(server.Url("/"));
  EXPECT_TRUE(Mapped("libcurl"));
  ASSERT_TRUE(RunUntil([&] { return events->Count() == 1; }));
  ASSERT_EQ(events->pages.size(), 1u);
  EXPECT_EQ(events->pages[0].content, "loaded");
}

// The program ends with its ports still installed, so the client goes only when the process's
// statics are torn down, after the library's table of functions was made. The test runs itself
// again so, ending the same way, with freed memory overwritten at once (the allocator's per-thread
// cache, which keeps freed blocks as they are, turned off): a client that called through a table
// already gone would crash there.
TEST_F(CurlHTTPTest, ClientKeptUntilTheProcessEndsEndsCleanly) {
  constexpr const char* kProbe = "IPSTATUS_EXIT_PROBE";
  if (std::getenv(kProbe)) {
    auto socket = NewSocket();
    socket->Get("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/");
    RunUntil([&] { return events->Count() == 1; });
    std::exit(0);  // as the program ends: the port is still installed
  }
  int status = RunTestProgram(
      "/proc/self/exe", "CurlHTTPTest.ClientKeptUntilTheProcessEndsEndsCleanly",
      {{kProbe, "1"}, {"GLIBC_TUNABLES", "glibc.malloc.tcache_count=0:glibc.malloc.perturb=165"}});
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
}

TEST_F(CurlHTTPTest, LibraryThatCannotBeLoadedFailsEachRequestAndIsLoggedOnce) {
  struct Case {
    const char* library;
    const char* reason;  // part of the loader's own message
  };
  const Case cases[] = {
      {"libipstatus-absent-curl.so.4", "No such file"},
      // Loads, but is not libcurl.
      {"libm.so.6", "curl_global_init"},
  };
  constexpr int kFailedInit = 2;  // libcurl's CURLE_FAILED_INIT
  for (const auto& c : cases) {
    SCOPED_TRACE(c.library);
    auto log = std::make_shared<RecordingLog>();
    PortSet ports;
    ports.runLoop = Ports::Installed().runLoop;
    ports.http = MakeCurlHTTP(log, c.library);
    Ports::Install(std::move(ports));

    // A port nobody listens on: had a connection been tried, the error would say refused.
    std::string url = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
    for (int request = 0; request < 2; ++request) {
      SCOPED_TRACE(request);
      auto socket = NewSocket();
      socket->Get(url);
      EXPECT_EQ(events->Count(), 0u) << "reported from inside Get";
      ASSERT_TRUE(RunUntil([&] { return events->Count() == 1; }));
      RunFor(50);
      EXPECT_TRUE(events->pages.empty());
      EXPECT_EQ(events->errors, std::vector<int>{kFailedInit});
      events = std::make_shared<Events>();
    }
    ASSERT_EQ(log->lines.size(), 1u);
    EXPECT_NE(log->lines[0].find(c.library), std::string::npos) << log->lines[0];
    EXPECT_NE(log->lines[0].find(c.reason), std::string::npos) << log->lines[0];
    EXPECT_FALSE(Mapped("libcurl"));
  }
}

}  // namespace
