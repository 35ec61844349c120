#pragma once

// Test doubles of every port: they record what the program asked for and answer as the test
// scripts them.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/DesktopPort.h"
#include "platform/HTTPPort.h"
#include "platform/LocalizationPort.h"
#include "platform/LogPort.h"
#include "platform/NetworkPort.h"
#include "platform/NotificationPort.h"
#include "platform/Ports.h"
#include "platform/PreferencesPort.h"
#include "platform/ReachabilityPort.h"
#include "platform/ResourcesPort.h"
#include "platform/RunLoopPort.h"
#include "platform/StatusAreaPort.h"
#include "platform/SystemPort.h"

// A loop on virtual time: nothing happens until the test runs it.
class FakeRunLoop : public RunLoopPort {
 public:
  struct TimerEntry {
    int period;
    long long due;
    std::function<void()> tick;
  };

  // Runs posted calls (and what they post) until none is left or Stop was called.
  void Run() override;
  void Stop() override { stopped = true; }
  unsigned AddTimer(int periodMs, std::function<void()> tick) override;
  void RemoveTimer(unsigned id) override { timers.erase(id); }
  void Post(std::function<void()> fn) override { posted.push_back(std::move(fn)); }

  // Runs the posted calls only (at most 10000).
  void RunPending();
  // Moves virtual time on, firing every timer that falls due on the way.
  void Advance(long long ms);

  bool stopped = false;
  long long now = 0;
  unsigned nextId = 1;
  std::map<unsigned, TimerEntry> timers;
  std::vector<std::function<void()>> posted;
};

class FakeHTTP : public HTTPPort {
 public:
  struct Call {
    unsigned long id;
    HTTPRequest request;
    std::function<void(const HTTPResponse&)> onPage;
    std::function<void(int)> onError;
  };
  unsigned long Start(const HTTPRequest& request, std::function<void(const HTTPResponse&)> onPage,
                      std::function<void(int)> onError) override;
  void Cancel(unsigned long id) override { cancelled.insert(id); }

  // Answers request number index (in the order started) with a page, or fails it.
  void Page(size_t index, int status, const std::string& body);
  void Error(size_t index, int code = 7);
  // The value of that header line of request index; nothing when it was not sent.
  std::optional<std::string> Header(size_t index, const std::string& name) const;

  std::vector<Call> calls;
  std::set<unsigned long> cancelled;
};

class FakeNetwork : public NetworkPort {
 public:
  std::vector<InterfaceInfo> Interfaces() override {
    ++interfaceReads;
    return interfaces;
  }
  std::string LocalAddress() override {
    ++localAddressReads;
    return localAddress;
  }
  std::vector<InterfaceInfo> interfaces;
  std::string localAddress;
  int interfaceReads = 0;
  int localAddressReads = 0;
};

class FakeReachability : public ReachabilityPort {
 public:
  unsigned long Watch(const std::string& host, std::function<void(int)> changed) override;
  int Flags(unsigned long) override { return flags; }
  void Unwatch(unsigned long) override { callback = nullptr; }
  // Sets the flags and raises the change.
  void Change(int newFlags);

  bool canWatch = true;
  int flags = 0;
  std::string watchedHost;
  std::function<void(int)> callback;
};

class MemoryPreferences : public PreferencesPort {
 public:
  std::optional<PrefValue> CopyAppValue(const std::string& key) override;
  void SetAppValue(const std::string& key, const PrefValue& value) override;
  bool AppSynchronize() override;

  static PrefValue Boolean(bool b);
  static PrefValue Number(double n);
  static PrefValue String(const std::string& s);
  static PrefValue Other();

  std::map<std::string, PrefValue> stored;
  std::vector<std::string> reads;
  std::vector<std::pair<std::string, PrefValue>> writes;
  int synchronizations = 0;
  std::string throwOnRead;  // key whose read raises
  bool throwOnSynchronize = false;
};

class FakeStatusArea : public StatusAreaPort {
 public:
  bool Place(NSStatusItemQVX&) override {
    ++placements;
    if (whilePlacing) whilePlacing();
    return canPlace;
  }
  void ItemChanged(NSStatusItemQVX&) override { ++itemChanges; }
  void MenuItemChanged(NSMenuItemQVX&) override { ++menuChanges; }
  void Remove(NSStatusItemQVX&) override { ++removals; }

  bool canPlace = true;
  // Runs inside Place: what happens while the item waits for a status area.
  std::function<void()> whilePlacing;
  int placements = 0;
  int itemChanges = 0;
  int menuChanges = 0;
  int removals = 0;
};

class RecordingNotifications : public NotificationPort {
 public:
  struct Shown {
    std::string title, body, identifier;
  };
  void Show(const std::string& title, const std::string& body,
            const std::string& identifier) override {
    shown.push_back({title, body, identifier});
  }
  std::vector<Shown> shown;
};

class FakeDesktop : public DesktopPort {
 public:
  void MsgBox(const std::string& text) override { messages.push_back(text); }
  void ShowURL(const std::string& url) override { urls.push_back(url); }
  void SetClipboardText(const std::string& text) override { clipboard.push_back(text); }
  std::vector<std::string> messages, urls, clipboard;
};

class FakeSystem : public SystemPort {
 public:
  std::string ComputerName() override { return computerName; }
  std::string UserName() override { return userName; }
  std::string LongTimeNow() override { return time; }
  std::string computerName = "host";
  std::string userName = "user";
  std::string time = "12:00:00";
};

class RecordingLog : public LogPort {
 public:
  void DebugLog(const std::string& line) override { lines.push_back(line); }
  void Report(const std::string& line) override { reports.push_back(line); }
  std::vector<std::string> lines, reports;
};

class FakeLocalization : public LocalizationPort {
 public:
  std::optional<std::string> Lookup(const std::string& key, const std::string& language) override;
  // key -> language -> text; language "" is the user's.
  std::map<std::string, std::map<std::string, std::string>> tables;
  std::vector<std::pair<std::string, std::string>> asked;
};

class FakeResources : public ResourcesPort {
 public:
  std::optional<std::string> ResourcesFolder() override { return folder; }
  std::shared_ptr<Picture> ReadPicture(const std::string& path) override;
  std::optional<std::string> folder = std::string("/bundle/Resources");
  std::set<std::string> missing;  // paths that read as no picture
  std::map<std::string, int> reads;
};

// Every double, installed as the ports.
struct TestPorts {
  std::shared_ptr<FakeRunLoop> loop = std::make_shared<FakeRunLoop>();
  std::shared_ptr<FakeHTTP> http = std::make_shared<FakeHTTP>();
  std::shared_ptr<FakeNetwork> network = std::make_shared<FakeNetwork>();
  std::shared_ptr<FakeReachability> reachability = std::make_shared<FakeReachability>();
  std::shared_ptr<MemoryPreferences> preferences = std::make_shared<MemoryPreferences>();
  std::shared_ptr<FakeStatusArea> statusArea = std::make_shared<FakeStatusArea>();
  std::shared_ptr<RecordingNotifications> notifications =
      std::make_shared<RecordingNotifications>();
  std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
  std::shared_ptr<FakeSystem> system = std::make_shared<FakeSystem>();
  std::shared_ptr<RecordingLog> log = std::make_shared<RecordingLog>();
  std::shared_ptr<FakeLocalization> localization = std::make_shared<FakeLocalization>();
  std::shared_ptr<FakeResources> resources = std::make_shared<FakeResources>();

  // Installs the doubles above as the ports.
  void Install();
};
