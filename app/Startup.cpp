#include "app/Startup.h"

#include "app/App.h"
#include "app/Menu.h"
#include "settings/Pref.h"

void _NewAppInstance() {
  auto app = std::make_shared<class App>();
  app->Constructor();
  app->MenuBar(Menu::Menu());
  RuntimeRegisterAppObject(app);
}

void _EarlyStartup() {
  RuntimeInitExternalClasses();
  _NewAppInstance();
}

namespace {

// Runs steps under the start-up's one exception handler: an exception of any class ends them and
// goes to the framework's report; the caller's exit steps still follow. Returns whether the steps
// ran to their end.
bool UnderStartupHandler(const std::function<void()>& steps) {
  try {
    steps();
    return true;
  } catch (const std::exception& error) {
    RuntimeUnhandledException(error);
  } catch (...) {
    // Something outside every exception family: still reported, so the exit steps run.
    RuntimeException unknown("exception of an unknown class");
    unknown.Stack(std::nullopt);
    RuntimeUnhandledException(unknown);
  }
  return false;
}

}  // namespace

void _Main() {
  UnderStartupHandler([] {
    _EarlyStartup();
    RunFrameworkInitialization();
    RuntimeRun();
  });
}

int StartProgram(const std::function<void()>& installBackend) {
  RuntimeInit();
  if (UnderStartupHandler(installBackend)) _Main();
  // Module finalisation: the module statics that hold objects let them go.
  Menu::_implicitInstance = nullptr;
  Pref::myExtraText = std::string();
  return RuntimeExit();
}
