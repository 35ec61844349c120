/*
 * Implements the doubles declared beside it. The run loop keeps virtual time and runs posted calls
 * and due timers only when a test calls Run, RunPending or Advance. The HTTP double keeps each
 * request with its callbacks for the test to answer later by index. The others record what they
 * were asked and answer from fields the test sets.
 */
#include "tests/doubles/Doubles.h"

#include <algorithm>
#include <cctype>

#include "platform/Picture.h"
#include "platform/RuntimeException.h"

// Clears an earlier Stop; the guard ends a chain of calls that keep posting themselves after 10000
// calls.
void FakeRunLoop::Run() {
  stopped = false;
  for (int guard = 0; guard < 10000 && !stopped && !posted.empty(); ++guard) {
    // Moved out and erased before the call, since fn may Post and grow the vector under it.
    auto fn = std::move(posted.front());
    posted.erase(posted.begin());
    fn();
  }
}

unsigned FakeRunLoop::AddTimer(int periodMs, std::function<void()> tick) {
  unsigned id = nextId++;
  timers[id] = TimerEntry{periodMs, now + periodMs, std::move(tick)};
  return id;
}

void FakeRunLoop::RunPending() {
  for (int guard = 0; guard < 10000 && !posted.empty(); ++guard) {
    auto fn = std::move(posted.front());
    posted.erase(posted.begin());
    fn();
  }
}

void FakeRunLoop::Advance(long long ms) {
  long long until = now + ms;
  for (int guard = 0; guard < 100000; ++guard) {
    auto next = std::min_element(timers.begin(), timers.end(), [](const auto& a, const auto& b) {
      return a.second.due < b.second.due;
    });
    if (next == timers.end() || next->second.due > until) break;
    now = next->second.due;
    // At least 1 ms, so a zero period cannot fire forever at one instant; with period 300,
    // Advance(1000) from 0 fires at 300, 600 and 900.
    next->second.due += std::max(1, next->second.period);
    // Copied, since the tick may remove its own timer and destroy the stored function.
    auto tick = next->second.tick;
    tick();
    RunPending();
  }
  now = until;
}

unsigned long FakeHTTP::Start(const HTTPRequest& request,
                              std::function<void(const HTTPResponse&)> onPage,
                              std::function<void(int)> onError) {
  // Ids count from 1, so request index 0 gets id 1.
  unsigned long id = calls.size() + 1;
  calls.push_back(Call{id, request, std::move(onPage), std::move(onError)});
  return id;
}

void FakeHTTP::Page(size_t index, int status, const std::string& body) {
  HTTPResponse response;
  response.status = status;
  response.body = body;
  // Copied because the handler may Start another request and grow calls; at throws on an unknown
  // index.
  auto onPage = calls.at(index).onPage;
  onPage(response);
}

void FakeHTTP::Error(size_t index, int code) {
  auto onError = calls.at(index).onError;
  onError(code);
}

std::optional<std::string> FakeHTTP::Header(size_t index, const std::string& name) const {
  for (const auto& [key, value] : calls.at(index).request.headers) {
    if (key == name) return value;
  }
  return std::nullopt;
}

// The host is recorded even when watching is refused; then 0 is returned and Change only sets
// flags.
unsigned long FakeReachability::Watch(const std::string& host, std::function<void(int)> changed) {
  watchedHost = host;
  if (!canWatch) return 0;
  callback = std::move(changed);
  return 1;
}

void FakeReachability::Change(int newFlags) {
  flags = newFlags;
  if (callback) callback(newFlags);
}

std::optional<PrefValue> MemoryPreferences::CopyAppValue(const std::string& key) {
  reads.push_back(key);
  // The key is recorded before the scripted failure, so a failed read still shows in reads.
  if (key == throwOnRead) throw RuntimeException("preferences read failed");
  auto it = stored.find(key);
  if (it == stored.end()) return std::nullopt;
  return it->second;
}

void MemoryPreferences::SetAppValue(const std::string& key, const PrefValue& value) {
  stored[key] = value;
  writes.emplace_back(key, value);
}

bool MemoryPreferences::AppSynchronize() {
  ++synchronizations;
  if (throwOnSynchronize) throw RuntimeException("preferences could not be written");
  return true;
}

PrefValue MemoryPreferences::Boolean(bool b) {
  PrefValue v;
  v.kind = PrefValue::Kind::Boolean;
  v.boolean = b;
  return v;
}
PrefValue MemoryPreferences::Number(double n) {
  PrefValue v;
  v.kind = PrefValue::Kind::Number;
  v.number = n;
  return v;
}
PrefValue MemoryPreferences::String(const std::string& s) {
  PrefValue v;
  v.kind = PrefValue::Kind::String;
  v.text = s;
  return v;
}
PrefValue MemoryPreferences::Other() {
  return PrefValue{};
}

// Finds only an exact key and language pair; no other language is tried.
std::optional<std::string> FakeLocalization::Lookup(const std::string& key,
                                                    const std::string& language) {
  asked.emplace_back(key, language);
  auto table = tables.find(key);
  if (table == tables.end()) return std::nullopt;
  auto text = table->second.find(language);
  if (text == table->second.end()) return std::nullopt;
  return text->second;
}

std::shared_ptr<Picture> FakeResources::ReadPicture(const std::string& path) {
  // Counts reads of missing paths too.
  ++reads[path];
  if (missing.count(path)) return nullptr;
  return std::make_shared<Picture>(path, 44, 36);
}

void TestPorts::Install() {
  PortSet ports;
  ports.runLoop = loop;
  ports.http = http;
  ports.network = network;
  ports.reachability = reachability;
  ports.preferences = preferences;
  ports.statusArea = statusArea;
  ports.notifications = notifications;
  ports.desktop = desktop;
  ports.system = system;
  ports.log = log;
  ports.localization = localization;
  ports.resources = resources;
  Ports::Install(std::move(ports));
}
