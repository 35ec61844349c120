#pragma once

#include <memory>

#include "app/App.h"
#include "tests/doubles/Doubles.h"

// Reads the application object's protected and private state for tests.
class AppInspector {
 public:
  explicit AppInspector(class App& app) : app_(app) {}
  std::shared_ptr<NSStatusItemQVX>& s() { return app_.s; }
  std::shared_ptr<NSMenuQVX>& m() { return app_.m; }
  std::shared_ptr<NSMenuQVX>& submenu() { return app_.submenu; }
  std::shared_ptr<NSMenuItemQVX>& RouterMenu() { return app_.RouterMenu; }
  std::shared_ptr<MyCocoamenuitem>& DisplayMenu() { return app_.DisplayMenu; }
  std::shared_ptr<MyCocoamenuitem>& Display4() { return app_.Display4; }
  std::shared_ptr<MyCocoamenuitem>& Display3() { return app_.Display3; }
  std::shared_ptr<MyCocoamenuitem>& Display2() { return app_.Display2; }
  std::shared_ptr<MyCocoamenuitem>& Display1() { return app_.Display1; }
  std::shared_ptr<MyCocoamenuitem>& CopyMenu() { return app_.CopyMenu; }
  std::shared_ptr<MyCocoamenuitem>& FontOptionMenu() { return app_.FontOptionMenu; }
  std::shared_ptr<MyCocoamenuitem>& ImageOptionMenu() { return app_.ImageOptionMenu; }
  std::shared_ptr<MyCocoamenuitem>& ImageBWOptionMenu() { return app_.ImageBWOptionMenu; }
  std::shared_ptr<MyCocoamenuitem>& DisplayComputerNameOptionMenu() {
    return app_.DisplayComputerNameOptionMenu;
  }
  std::shared_ptr<MyCocoamenuitem>& DisplayUserNameOptionMenu() {
    return app_.DisplayUserNameOptionMenu;
  }
  std::shared_ptr<MyCocoamenuitem>& DisplayIPOptionMenu() { return app_.DisplayIPOptionMenu; }
  std::shared_ptr<MyCocoamenuitem>& DisplayVNPIPOptionMenu() { return app_.DisplayVNPIPOptionMenu; }
  std::shared_ptr<MyCocoamenuitem>& DisplayCountryOptionMenu() {
    return app_.DisplayCountryOptionMenu;
  }

 private:
  class App& app_;
};

// A registered App over the doubles. Each test runs in a process of its own, so the program's
// statics start fresh.
struct AppHarness {
  TestPorts ports;
  std::shared_ptr<class App> app;

  AppHarness() {
    ports.Install();
    app = std::make_shared<class App>();
    RuntimeRegisterAppObject(app);
  }

  AppInspector inspect() { return AppInspector(*app); }

  // Raises Open as the run loop would, then runs what it posted.
  void Open() {
    DeliverEvent([this] { app->Event_Open(); });
    ports.loop->RunPending();
  }
};
