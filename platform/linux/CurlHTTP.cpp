#include <glib-unix.h>
#include <glib.h>

#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/HTTPPort.h"
#include "platform/LogPort.h"
#include "platform/linux/CurlLibrary.h"
#include "platform/linux/Factories.h"

namespace {

// A larger body is refused rather than held in memory: the replies this program reads are a few
// bytes of text or a small JSON object.
constexpr curl_off_t kMaxBody = 1024 * 1024;

// Headers libcurl writes on its own when the request does not carry them. Naming one with
// nothing after the colon tells libcurl to leave it out, so the wire holds the request's lines
// and no others.
constexpr const char* kCurlDefaults[] = {"Host", "Accept", "User-Agent"};

bool SameName(const std::string& a, const std::string& b) {
  return g_ascii_strcasecmp(a.c_str(), b.c_str()) == 0;
}

std::string Trimmed(const std::string& text) {
  auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

struct Transfer {
  unsigned long id = 0;
  CURL* easy = nullptr;
  curl_slist* headerLines = nullptr;
  std::function<void(const HTTPResponse&)> onPage;
  std::function<void(int)> onError;
  HTTPResponse response;
  // Set when this side stopped the transfer; the request then reports this error, never a page.
  int abortCode = 0;
  // An idle source that reports a transfer libcurl would not take on.
  guint failSource = 0;
};

// libcurl's multi interface on the default GLib main context: one fd watch per socket libcurl
// asks about, one timeout for its timer. Callbacks reach the caller only from the loop, after
// libcurl has returned, so they may start and cancel requests freely.
//
// libcurl is loaded by the first request, not before. When it cannot be loaded, the request ends
// in an error and the next request tries again, so a library installed meanwhile is picked up;
// the reason goes to the log the first time only.
class CurlHTTP : public HTTPPort {
 public:
  CurlHTTP(std::shared_ptr<LogPort> log, std::string libraryName)
      : log_(std::move(log)), libraryName_(std::move(libraryName)) {}

  ~CurlHTTP() override {
    *alive_ = false;
    for (auto& [id, transfer] : transfers_) Release(*transfer);
    transfers_.clear();
    // Cleanup may still call the socket callback, so the watches go only after it.
    if (multi_ != nullptr) curl_->multi_cleanup(multi_);
    for (auto& [fd, source] : watches_) g_source_remove(source);
    watches_.clear();
    if (timer_ != 0) g_source_remove(timer_);
  }

  CurlHTTP(const CurlHTTP&) = delete;
  CurlHTTP& operator=(const CurlHTTP&) = delete;

  unsigned long Start(const HTTPRequest& request, std::function<void(const HTTPResponse&)> onPage,
                      std::function<void(int)> onError) override {
    auto transfer = std::make_unique<Transfer>();
    transfer->id = ++lastId_;
    transfer->onPage = std::move(onPage);
    transfer->onError = std::move(onError);
    auto* t = transfer.get();
    transfers_[t->id] = std::move(transfer);

    if (!Loaded()) {
      FailLater(*t, CURLE_FAILED_INIT);
      return t->id;
    }
    t->easy = curl_->easy_init();
    if (t->easy == nullptr) {
      FailLater(*t, CURLE_FAILED_INIT);
      return t->id;
    }
    Configure(*t, request);
    CURLMcode added = curl_->multi_add_handle(multi_, t->easy);
    if (added != CURLM_OK) {
      curl_->easy_cleanup(t->easy);
      t->easy = nullptr;
      FailLater(*t, CURLE_FAILED_INIT);
    }
    return t->id;
  }

  void Cancel(unsigned long id) override {
    auto it = transfers_.find(id);
    if (it == transfers_.end()) return;
    auto transfer = std::move(it->second);
    transfers_.erase(it);
    Release(*transfer);
  }

 private:
  // True once libcurl is loaded and the multi handle made; tries both when not.
  bool Loaded() {
    if (multi_ != nullptr) return true;
    if (curl_ == nullptr) {
      std::string why;
      curl_ = LoadCurlLibrary(libraryName_, why);
      if (curl_ == nullptr) {
        if (log_ && !failureLogged_) {
          failureLogged_ = true;
          log_->DebugLog("HTTP: cannot load " + libraryName_ + ": " + why);
        }
        return false;
      }
    }
    multi_ = curl_->multi_init();
    if (multi_ == nullptr) return false;
    curl_->multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &CurlHTTP::OnSocket);
    curl_->multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_->multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &CurlHTTP::OnTimer);
    curl_->multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    return true;
  }

  void Configure(Transfer& t, const HTTPRequest& request) {
    for (const auto& [name, value] : request.headers) {
      // "Name;" is libcurl's way to send a header with an empty value.
      std::string line = value.empty() ? name + ";" : name + ": " + value;
      t.headerLines = curl_->slist_append(t.headerLines, line.c_str());
    }
    for (const char* name : kCurlDefaults) {
      bool carried = false;
      for (const auto& line : request.headers) carried = carried || SameName(line.first, name);
      if (!carried)
        t.headerLines = curl_->slist_append(t.headerLines, (std::string(name) + ":").c_str());
    }

    CURL* easy = t.easy;
    curl_->easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_->easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_->easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_->easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    curl_->easy_setopt(easy, CURLOPT_HTTPHEADER, t.headerLines);
    // Straight to the server: no proxy from the environment, no redirects followed.
    curl_->easy_setopt(easy, CURLOPT_PROXY, "");
    curl_->easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // Nothing times a request out. libcurl gives up connecting after 300 s unless told a limit;
    // this one is as far off as it takes.
    curl_->easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(INT_MAX));
    // One request per connection, so a finished or cancelled request leaves no socket behind.
    curl_->easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    curl_->easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_->easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, kMaxBody);
    if (!request.bindAddress.empty()) {
      std::string source = "host!" + request.bindAddress;
      curl_->easy_setopt(easy, CURLOPT_INTERFACE, source.c_str());
    }
    curl_->easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlHTTP::OnHeader);
    curl_->easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_->easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlHTTP::OnBody);
    curl_->easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    curl_->easy_setopt(easy, CURLOPT_PRIVATE,
                       reinterpret_cast<void*>(static_cast<std::uintptr_t>(t.id)));
  }

  // The caller hears of a failure only from the loop, never from inside Start.
  void FailLater(Transfer& t, int code) {
    struct Pending {
      CurlHTTP* self;
      unsigned long id;
    };
    t.abortCode = code;
    t.failSource = g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          try {
            auto* pending = static_cast<Pending*>(data);
            pending->self->ReportFailedStart(pending->id);
          } catch (...) {
          }
          return G_SOURCE_REMOVE;
        },
        new Pending{this, t.id}, [](gpointer data) { delete static_cast<Pending*>(data); });
  }

  void ReportFailedStart(unsigned long id) {
    auto it = transfers_.find(id);
    if (it == transfers_.end()) return;
    auto transfer = std::move(it->second);
    transfers_.erase(it);
    transfer->failSource = 0;  // this very source, which ends by itself
    Release(*transfer);
    CallError(*transfer, transfer->abortCode);
  }

  // Detaches a transfer from libcurl and the loop; closes its connection.
  void Release(Transfer& t) {
    if (t.failSource != 0) {
      g_source_remove(t.failSource);
      t.failSource = 0;
    }
    if (t.easy != nullptr) {
      curl_->multi_remove_handle(multi_, t.easy);
      curl_->easy_cleanup(t.easy);
      t.easy = nullptr;
    }
    if (t.headerLines != nullptr) curl_->slist_free_all(t.headerLines);
    t.headerLines = nullptr;
  }

  static void CallError(Transfer& t, int code) {
    try {
      if (t.onError) t.onError(code);
    } catch (...) {
    }
  }

  static void CallPage(Transfer& t) {
    try {
      if (t.onPage) t.onPage(t.response);
    } catch (...) {
    }
  }

  // Lets libcurl act on a socket (or on its timer), then reports what has finished.
  // The object may be gone when this returns.
  void Drive(curl_socket_t fd, int events) {
    int running = 0;
    curl_->multi_socket_action(multi_, fd, events, &running);

    // Collect first, report after: a report may start or cancel requests, which must not happen
    // while libcurl's message queue is being read.
    std::vector<std::pair<unsigned long, CURLcode>> finished;
    int left = 0;
    while (CURLMsg* message = curl_->multi_info_read(multi_, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      void* id = nullptr;
      curl_->easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &id);
      finished.emplace_back(static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(id)),
                            message->data.result);
    }

    auto alive = alive_;
    for (const auto& [id, result] : finished) {
      if (!*alive) return;
      auto it = transfers_.find(id);
      if (it == transfers_.end()) continue;  // cancelled by an earlier report
      auto transfer = std::move(it->second);
      transfers_.erase(it);
      long status = 0;
      curl_->easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
      Release(*transfer);

      if (transfer->abortCode != 0) {
        CallError(*transfer, transfer->abortCode);
      } else if (result == CURLE_FILESIZE_EXCEEDED) {
        CallError(*transfer, result);
      } else if (result == CURLE_OK || status != 0) {
        // A status line came, so a page came: a connection that ended early still delivers
        // what had arrived.
        transfer->response.status = static_cast<int>(status);
        CallPage(*transfer);
      } else {
        CallError(*transfer, result);
      }
    }
  }

  void Watch(curl_socket_t fd, int what) {
    if (auto it = watches_.find(fd); it != watches_.end()) {
      g_source_remove(it->second);
      watches_.erase(it);
    }
    if (what == CURL_POLL_REMOVE) return;
    unsigned condition = G_IO_HUP | G_IO_ERR;
    if (what & CURL_POLL_IN) condition |= G_IO_IN;
    if (what & CURL_POLL_OUT) condition |= G_IO_OUT;
    watches_[fd] =
        g_unix_fd_add(fd, static_cast<GIOCondition>(condition), &CurlHTTP::OnReady, this);
  }

  void Schedule(long timeoutMs) {
    if (timer_ != 0) {
      g_source_remove(timer_);
      timer_ = 0;
    }
    if (timeoutMs < 0) return;
    timer_ = g_timeout_add(static_cast<guint>(timeoutMs), &CurlHTTP::OnTimeout, this);
  }

  // C callbacks of libcurl and GLib: nothing may unwind through them.

  static int OnSocket(CURL*, curl_socket_t fd, int what, void* self, void*) noexcept {
    try {
      static_cast<CurlHTTP*>(self)->Watch(fd, what);
    } catch (...) {
    }
    return 0;
  }

  static int OnTimer(CURLM*, long timeoutMs, void* self) noexcept {
    try {
      static_cast<CurlHTTP*>(self)->Schedule(timeoutMs);
    } catch (...) {
      return -1;
    }
    return 0;
  }

  static gboolean OnReady(gint fd, GIOCondition condition, gpointer self) noexcept {
    int events = 0;
    if (condition & (G_IO_IN | G_IO_HUP)) events |= CURL_CSELECT_IN;
    if (condition & G_IO_OUT) events |= CURL_CSELECT_OUT;
    if (condition & G_IO_ERR) events |= CURL_CSELECT_ERR;
    try {
      static_cast<CurlHTTP*>(self)->Drive(fd, events);
    } catch (...) {
    }
    // When libcurl dropped this socket meanwhile, the source is gone and this is not read.
    return G_SOURCE_CONTINUE;
  }

  static gboolean OnTimeout(gpointer self) noexcept {
    auto* http = static_cast<CurlHTTP*>(self);
    http->timer_ = 0;  // ends with this call; libcurl may ask for a new one meanwhile
    try {
      http->Drive(CURL_SOCKET_TIMEOUT, 0);
    } catch (...) {
    }
    return G_SOURCE_REMOVE;
  }

  static size_t OnHeader(char* data, size_t size, size_t count, void* transfer) noexcept {
    auto& t = *static_cast<Transfer*>(transfer);
    size_t length = size * count;
    try {
      std::string line(data, length);
      auto& headers = t.response.headers;
      if (line.rfind("HTTP/", 0) == 0) {
        headers.clear();  // a new status line starts a new set of headers
      } else if ((line[0] == ' ' || line[0] == '\t') && !headers.empty()) {
        auto more = Trimmed(line);
        if (!more.empty()) headers.back().second += " " + more;
      } else if (auto colon = line.find(':'); colon != std::string::npos) {
        headers.emplace_back(line.substr(0, colon), Trimmed(line.substr(colon + 1)));
      }
      return length;
    } catch (...) {
      t.abortCode = CURLE_OUT_OF_MEMORY;
      return 0;
    }
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* transfer) noexcept {
    auto& t = *static_cast<Transfer*>(transfer);
    size_t length = size * count;
    if (t.response.body.size() + length > static_cast<size_t>(kMaxBody)) {
      // Without an announced length the limit is found only here; stopping ends the transfer.
      t.abortCode = CURLE_FILESIZE_EXCEEDED;
      return 0;
    }
    try {
      t.response.body.append(data, length);
      return length;
    } catch (...) {
      t.abortCode = CURLE_OUT_OF_MEMORY;
      return 0;
    }
  }

  std::shared_ptr<LogPort> log_;
  std::string libraryName_;
  bool failureLogged_ = false;
  // Null until the first request loads the library.
  const CurlLibrary* curl_ = nullptr;
  CURLM* multi_ = nullptr;
  std::map<unsigned long, std::unique_ptr<Transfer>> transfers_;
  std::map<curl_socket_t, guint> watches_;
  guint timer_ = 0;
  unsigned long lastId_ = 0;
  // Lets a report that destroyed this object be noticed by the loop that made it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

std::shared_ptr<HTTPPort> MakeCurlHTTP(std::shared_ptr<LogPort> log) {
  return MakeCurlHTTP(std::move(log), kCurlLibraryName);
}

std::shared_ptr<HTTPPort> MakeCurlHTTP(std::shared_ptr<LogPort> log,
                                       const std::string& libraryName) {
  return std::make_shared<CurlHTTP>(std::move(log), libraryName);
}
