/*
 * Declares the application object that the rest of the program reaches through App(). The menu
 * builders fill its item fields, and the command, display and refresh methods read them back. Its
 * string and flag fields carry state between a timer tick, a menu command and a reply handler.
 * Refreshes enter through update, whose paths reach ShowNewIP either directly or through a reply
 * socket.
 */
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/Application.h"
#include "platform/NSMenuItemQVX.h"
#include "platform/NSMenuQVX.h"
#include "platform/NSStatusItemQVX.h"
#include "platform/NSUserNotificationQVX.h"

class Clock;
class MyCocoamenuitem;
class MySCNetworkReachability;
class myhttpsocket;
class myhttpsocket2;

// The application object: owns the status item, its menus, the timer, the reachability watch,
// the requests under way and the display state.
class App : public Application {
  friend class AppInspector;  // tests read the protected and private state

 public:
  App() = default;

  std::shared_ptr<Clock> c;
  // The last title text set on the status item; ShowNewIP compares against it to skip redrawing an
  // unchanged title.
  std::string last;

 protected:
  std::shared_ptr<NSMenuQVX> m;
  std::shared_ptr<NSStatusItemQVX> s;

 public:
  // Keeps the request referenced after startdownload returns; each new plain-text request replaces
  // the one held here.
  std::shared_ptr<myhttpsocket> downloadsocket;
  std::shared_ptr<NSMenuItemQVX> timemenuitem;

 protected:
  std::shared_ptr<NSMenuQVX> submenu;

 private:
  std::shared_ptr<NSMenuItemQVX> RouterMenu;
  std::shared_ptr<MyCocoamenuitem> DisplayMenu;
  std::shared_ptr<MyCocoamenuitem> Display4;
  std::shared_ptr<MyCocoamenuitem> Display3;
  std::shared_ptr<MyCocoamenuitem> Display2;
  std::shared_ptr<MyCocoamenuitem> Display1;

 public:
  std::shared_ptr<MySCNetworkReachability> sc;
  std::shared_ptr<MyCocoamenuitem> QuitMenu;
  std::shared_ptr<MyCocoamenuitem> UpdateMenu;
  std::shared_ptr<MyCocoamenuitem> TextOptionMenu;
  std::shared_ptr<MyCocoamenuitem> VisitWebsiteMenu;

 private:
  std::shared_ptr<MyCocoamenuitem> CopyMenu;

 public:
  // The address most recently given to ShowNewIP, after its UTF-8 marking; CopyIP copies it and a
  // rate-limit reply shows it again.
  std::string LastIP;
  std::shared_ptr<NSMenuItemQVX> LocalIPMenu;
  // The local address last written into LocalIPMenu; update retitles that item only when the
  // address differs.
  std::string LastLocalAddress;

 protected:
  std::shared_ptr<MyCocoamenuitem> FontOptionMenu;

 public:
  // Makes ShowNewIP redraw once even when the text is unchanged, as after the small-font toggle;
  // ShowNewIP clears it.
  bool ReallyNeedUpdate = false;
  std::shared_ptr<NSMenuItemQVX> VersionMenuItem;

 protected:
  std::shared_ptr<MyCocoamenuitem> ImageOptionMenu;
  std::shared_ptr<MyCocoamenuitem> ImageBWOptionMenu;

 public:
  // The plain-text service's URL, set in Event_Open from the version numbers.
  std::string URL;
  std::shared_ptr<NSMenuItemQVX> ShowMultipeMenuItem;

 protected:
  std::shared_ptr<MyCocoamenuitem> DisplayComputerNameOptionMenu;
  std::shared_ptr<MyCocoamenuitem> DisplayUserNameOptionMenu;
  std::shared_ptr<MyCocoamenuitem> DisplayIPOptionMenu;

 public:
  std::shared_ptr<MyCocoamenuitem> ShowLastIPMenuItem;

 protected:
  std::shared_ptr<MyCocoamenuitem> DisplayVNPIPOptionMenu;

 public:
  std::shared_ptr<myhttpsocket2> downloadsocket2;

 protected:
  std::shared_ptr<MyCocoamenuitem> DisplayCountryOptionMenu;

 public:
  // Set when a JSON reply reports a rate limit; while it is set, startdownload asks the plain-text
  // service instead.
  bool RateExceeded = false;
  std::shared_ptr<MyCocoamenuitem> NotifyOptionMenu;
  std::shared_ptr<NSUserNotificationCenterQVX> NotificationCenter;
  // Country text keyed by address, filled from JSON replies and read when a later reply brings no
  // country.
  std::shared_ptr<std::map<std::string, std::string>> CountryCache;

  void Event_Open() override;
  void Event_Close() override;
  bool Event_UnhandledException(RuntimeException& error) override;
  virtual void update();
  virtual void startdownload();
  // The address without as many leading groups as the display length drops. This is the
  // system's operation "short"; short is a C++ keyword, hence the trailing underscore.
  virtual std::string short_(const std::string& address);
  virtual void ChangeRouter();
  virtual void UpdateTimemenu();
  virtual void UpdateLocalAddress(bool fallback);
  virtual void SetDisplayLenMenu(int displayLen);
  virtual void CopyIP();
  virtual void ShowNewIP(std::string address, bool fallback, std::string country);
  virtual void updateImage();
  virtual void UpdateDisplayMenu();
  // Does nothing; _NewAppInstance calls it before it registers the object.
  virtual void Constructor() {}

 private:
  void BuildDisplaySubmenu();
  void BuildMainMenu(bool router);
};

// The registered application object.
std::shared_ptr<::App> App();
