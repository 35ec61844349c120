#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/App.h"
#include "app/MyCocoamenuitem.h"
#include "tests/doubles/Doubles.h"
#include "tests/unit/AppHarness.h"

// One call of the display entry, as it was made.
struct DisplayCall {
  std::string address;
  bool fallback;
  std::string country;
  bool operator==(const DisplayCall&) const = default;
};

inline void PrintTo(const DisplayCall& call, std::ostream* os) {
  *os << "ShowNewIP(\"" << call.address << "\", " << (call.fallback ? "true" : "false") << ", \""
      << call.country << "\")";
}

// The application object with a record of the calls between its own operations, so a test sees
// what reached the display and in which order the refreshes and lookups ran. Every operation
// still does what the program's own does.
class RecordingApp : public App {
 public:
  void ShowNewIP(std::string address, bool fallback, std::string country) override {
    shown.push_back({address, fallback, country});
    events.push_back("ShowNewIP");
    if (raiseOnShow) {
      // Raises once, from the next display call, as a failing display would.
      auto raise = std::move(raiseOnShow);
      raiseOnShow = nullptr;
      raise();
    }
    App::ShowNewIP(std::move(address), fallback, std::move(country));
  }
  void update() override {
    events.push_back("update");
    App::update();
  }
  void startdownload() override {
    events.push_back("startdownload");
    App::startdownload();
  }
  void UpdateLocalAddress(bool fallback) override {
    events.push_back(fallback ? "UpdateLocalAddress(true)" : "UpdateLocalAddress(false)");
    App::UpdateLocalAddress(fallback);
  }

  std::vector<DisplayCall> shown;
  std::vector<std::string> events;
  std::function<void()> raiseOnShow;
};

// A registered RecordingApp over the doubles.
struct RecordingHarness {
  TestPorts ports;
  std::shared_ptr<RecordingApp> app;

  RecordingHarness() {
    ports.Install();
    app = std::make_shared<RecordingApp>();
    RuntimeRegisterAppObject(app);
  }

  AppInspector inspect() { return AppInspector(*app); }

  // Settings as the store holds them before Open loads them.
  void Store(const std::string& key, bool value) {
    ports.preferences->stored[key] = MemoryPreferences::Boolean(value);
  }
  void StoreNumber(const std::string& key, double value) {
    ports.preferences->stored[key] = MemoryPreferences::Number(value);
  }
  void StoreText(const std::string& key, const std::string& value) {
    ports.preferences->stored[key] = MemoryPreferences::String(value);
  }

  // Raises Open as the run loop would, then runs what it posted.
  void Open() {
    DeliverEvent([this] { app->Event_Open(); });
    ports.loop->RunPending();
  }

  // Forgets what Open recorded, so a test sees only what follows.
  void Forget() {
    app->shown.clear();
    app->events.clear();
    ports.preferences->writes.clear();
  }

  // The status item's label as the desktop shows it.
  std::string Label() { return inspect().s()->Label(); }
};
