/*
 * Sets up and tears down the application object. Event_Open loads the settings, starts the
 * reachability watch, and makes the status item, the notification centre, the country cache and
 * the clock. It then builds both menus and sets the first icon and length marks. The menus need
 * the status item, and the Display submenu must exist before the main menu that holds it.
 * Event_Close drops the status item, which later refreshes check for.
 */
#include "app/App.h"

#include "app/AddressServiceURL.h"
#include "app/Clock.h"
#include "app/Endpoints.h"
#include "app/MyCocoamenuitem.h"
#include "app/MySCNetworkReachability.h"
#include "app/Util.h"
#include "app/myhttpsocket.h"
#include "app/myhttpsocket2.h"
#include "platform/System.h"
#include "settings/LocalizationModule.h"
#include "settings/Pref.h"

std::shared_ptr<class App> App() {
  return RuntimeCheckCast<class App>(getAppObject());
}

void App::Event_Open() {
  Pref::Load();
  bool router = Pref::behindRouter();

  sc = std::make_shared<MySCNetworkReachability>();
  // The result of CreateWithName picks the clock period set below: 900000 when the watch was made,
  // 30000 when it was not.
  int period = sc->CreateWithName(Endpoints::kWatchedHost) ? 900000 : 30000;

  s = std::make_shared<NSStatusItemQVX>();
  NotificationCenter = std::make_shared<NSUserNotificationCenterQVX>();
  NotificationCenter->Constructor();
  CountryCache = std::make_shared<std::map<std::string, std::string>>();

  if (!s->CreateMenu()) {
    MsgBox(LocalizationModule::koldmacosversion(""));
    Quit(0);
  }

  s->HighlightMode(true);
  s->Title(LocalizationModule::kIP(""));

  // Built once here, so the service URL used by every later request always names this run's
  // version.
  URL = AddressServiceURL(::App()->MajorVersion(), ::App()->MinorVersion());

  c = std::make_shared<Clock>();
  c->Period(period);
  c->Mode(2);

  BuildDisplaySubmenu();
  BuildMainMenu(router);
  s->menu(m);

  SetDisplayLenMenu(Pref::DisplayLen());
  updateImage();
}

void App::Event_Close() {
  if (s) {
    s->Close();
    s = nullptr;
  }
}

bool App::Event_UnhandledException(RuntimeException& error) {
  std::string name = Util::GetObjectClassNameQVX(&error);
  System::DebugLog("Exception: " + name + ": " + error.Message());
  if (const auto& stack = error.Stack()) {
    for (const auto& line : *stack) System::DebugLog(line);
  }
  Quit(0);
  return true;
}
