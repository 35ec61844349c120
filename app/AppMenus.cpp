/*
 * Builds the status item's two menus and stores each item in the App field that other methods read
 * later. Every command item gets a tag that MyCocoamenuitem::Event_Action switches on, so a tag
 * here must match a case there. Information items are disabled and are only ever retitled. The
 * Display submenu must be built before the main menu, which attaches it. Option marks are taken
 * from Pref at build time.
 */
#include "app/App.h"
#include "app/MyCocoamenuitem.h"
#include "settings/LocalizationModule.h"
#include "settings/Pref.h"

namespace {

// Makes an item and runs its framework constructor with empty arguments; every builder below
// starts here.
template <typename T>
std::shared_ptr<T> NewItem() {
  auto item = std::make_shared<T>();
  item->Constructor("", "");
  return item;
}

// The item is turned into a separator before it is added and is kept in no field.
void AddSeparator(NSMenuQVX& menu, std::shared_ptr<NSMenuItemQVX> item) {
  item->CreateSeparator();
  menu.addItem(std::move(item));
}

// An option item of the Display submenu: title, tag, then its mark from the setting.
template <typename Holder>
void AddOption(NSMenuQVX& menu, Holder& holder, const std::string& title, int tag, bool mark) {
  auto item = NewItem<MyCocoamenuitem>();
  holder = item;
  item->CreateMenuItem(title, "");
  item->tag(tag);
  item->state(mark ? 1 : 0);
  menu.addItem(item);
}

// The last two items of the submenu are added before their mark is set.
template <typename Holder>
void AddSource(NSMenuQVX& menu, Holder& holder, const std::string& title, int tag, bool mark) {
  auto item = NewItem<MyCocoamenuitem>();
  holder = item;
  item->CreateMenuItem(title, "");
  item->tag(tag);
  menu.addItem(item);
  item->state(mark ? 1 : 0);
}

// A command item with no mark; the length items get their marks later from SetDisplayLenMenu.
template <typename Holder>
void AddCommand(NSMenuQVX& menu, Holder& holder, const std::string& title, int tag) {
  auto item = NewItem<MyCocoamenuitem>();
  holder = item;
  item->CreateMenuItem(title, "");
  item->tag(tag);
  menu.addItem(item);
}

// Disabled so it cannot be chosen; the refresh and display methods replace the "..." titles later.
void AddInformation(NSMenuQVX& menu, std::shared_ptr<NSMenuItemQVX>& holder,
                    const std::string& title) {
  auto item = NewItem<NSMenuItemQVX>();
  holder = item;
  item->CreateMenuItem(title, "");
  item->Enabled(false);
  menu.addItem(item);
}

}  // namespace

void App::BuildDisplaySubmenu() {
  using namespace LocalizationModule;
  submenu = std::make_shared<NSMenuQVX>();
  submenu->Constructor("");
  auto& menu = *submenu;
  // Tags 10 to 13 and 30 to 39 are the toggles handled in MyCocoamenuitem; the call order here is
  // the order shown in the submenu.
  AddOption(menu, ImageOptionMenu, kColorIcon(""), 12, Pref::DisplayIconColor());
  AddOption(menu, DisplayIPOptionMenu, kDisplayIP(""), 30, Pref::DisplayIP());
  AddOption(menu, DisplayVNPIPOptionMenu, kDisplayVNPIP(""), 33, Pref::DisplayVPNIP());
  AddOption(menu, DisplayUserNameOptionMenu, kDisplayUserName(""), 32, Pref::DisplayUserName());
  AddOption(menu, DisplayCountryOptionMenu, kDisplayCountry(""), 34, Pref::DisplayCountry());
  AddOption(menu, DisplayComputerNameOptionMenu, kDisplayComputerName(""), 31,
            Pref::DisplayComputerName());
  AddOption(menu, NotifyOptionMenu, kNotify(""), 39, Pref::Notify());
  AddOption(menu, ImageBWOptionMenu, kGrayIcon(""), 13, Pref::DisplayIconBW());
  AddOption(menu, TextOptionMenu, kTextIP(""), 10, Pref::DisplayText());
  AddOption(menu, FontOptionMenu, kUsesmallfont(""), 11, Pref::SmallFont());
  AddSeparator(menu, NewItem<MyCocoamenuitem>());
  // Each title shows how much of an address the length keeps. Tags 20 to 23 map to lengths 0 to 3,
  // so Display4 is length 0, the whole address.
  AddCommand(menu, Display4, "aaa.bbb.ccc.ddd", 20);
  AddCommand(menu, Display3, "bbb.ccc.ddd", 21);
  AddCommand(menu, Display2, "ccc.ddd", 22);
  AddCommand(menu, Display1, "ddd", 23);
  AddSeparator(menu, NewItem<MyCocoamenuitem>());
  // Tags 24 and 25 choose where UpdateLocalAddress takes a local address from.
  AddSource(menu, ShowMultipeMenuItem, "Show Multiple IPs", 24, Pref::ShowMultipe());
  AddSource(menu, ShowLastIPMenuItem, "Use last Network Interface in list", 25, Pref::showLastIP());
}

void App::BuildMainMenu(bool router) {
  using namespace LocalizationModule;
  m = std::make_shared<NSMenuQVX>();
  m->Constructor("");
  auto& menu = *m;
  AddCommand(menu, VisitWebsiteMenu, kVisitWebsite(""), 2);
  // Shows LongVersion, the same text sent as the User-Agent of plain-text requests.
  AddInformation(menu, VersionMenuItem, ::App()->LongVersion());
  AddSeparator(menu, NewItem<NSMenuItemQVX>());
  AddCommand(menu, UpdateMenu, kUpdateNow(""), 3);
  AddInformation(menu, timemenuitem, "...");
  AddInformation(menu, LocalIPMenu, "...");
  AddSeparator(menu, NewItem<NSMenuItemQVX>());
  AddCommand(menu, CopyMenu, kCopyIP(""), 7);
  AddSeparator(menu, NewItem<NSMenuItemQVX>());

  auto display = NewItem<MyCocoamenuitem>();
  DisplayMenu = display;
  display->CreateMenuItem(kDisplay(""), "");
  // Attaches the submenu from BuildDisplaySubmenu, which must already exist at this point.
  display->submenu(submenu);
  display->tag(5);
  menu.addItem(display);

  auto routerItem = NewItem<MyCocoamenuitem>();
  RouterMenu = routerItem;
  routerItem->CreateMenuItem(kRouter(""), "");
  routerItem->tag(6);
  // The mark comes from the caller's value, not from Pref, so Event_Open passes the setting it
  // read at start-up.
  routerItem->state(router ? 1 : 0);
  menu.addItem(routerItem);

  AddSeparator(menu, NewItem<NSMenuItemQVX>());
  AddCommand(menu, QuitMenu, kQuit(""), 1);
}
