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

void _Main() {
  try {
    _EarlyStartup();
    RunFrameworkInitialization();
    RuntimeRun();
  } catch (const std::exception& error) {
    RuntimeUnhandledException(error);
  } catch (...) {
    // Something outside every exception family: still reported, so the exit steps run.
    RuntimeException unknown("exception of an unknown class");
    unknown.Stack(std::nullopt);
    RuntimeUnhandledException(unknown);
  }
}

int StartProgram() {
  RuntimeInit();
  _Main();
  // Module finalisation: the module statics that hold objects let them go.
  Menu::_implicitInstance = nullptr;
  Pref::myExtraText = std::string();
  return RuntimeExit();
}
