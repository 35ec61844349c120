/*
 * Dispatches a status-menu choice to an App command by the item's tag. Toggles flip a Pref setting
 * and mark the chosen item. All toggles but the notify one then call update, so the title is
 * rebuilt from the new setting.
 */
#include "app/MyCocoamenuitem.h"

#include "app/App.h"
#include "app/Endpoints.h"
#include "settings/Pref.h"

namespace {

// Flips a setting through its getter and setter, then sets the item's own mark from it.
void Toggle(MyCocoamenuitem& item, bool (*get)(), void (*set)(bool)) {
  set(!get());
  // The mark is read back through the getter after the write, so it shows the stored value.
  item.state(get() ? 1 : 0);
}

}  // namespace

void MyCocoamenuitem::Event_Action() {
  switch (tag()) {
    case 1:
      Quit(0);
      break;
    case 2:
      ShowURL(Endpoints::kWebsiteURL);
      break;
    case 3:
      App()->update();
      break;
    case 6:
      App()->ChangeRouter();
      break;
    case 7:
      App()->CopyIP();
      break;
    case 10:
      Toggle(*this, Pref::DisplayText, Pref::DisplayText);
      App()->update();
      break;
    case 11:
      Toggle(*this, Pref::SmallFont, Pref::SmallFont);
      // The small-font switch leaves the text unchanged, so ShowNewIP has to be told to redraw
      // anyway.
      App()->ReallyNeedUpdate = true;
      App()->update();
      break;
    case 12:
      // The two icon choices exclude each other: turning one on or off clears the other, and
      // updateImage then sets both marks.
      Pref::DisplayIconColor(!Pref::DisplayIconColor());
      Pref::DisplayIconBW(false);
      App()->updateImage();
      break;
    case 13:
      Pref::DisplayIconBW(!Pref::DisplayIconBW());
      Pref::DisplayIconColor(false);
      App()->updateImage();
      break;
    case 20:
      SetDisplayLen(0);
      break;
    case 21:
      SetDisplayLen(1);
      break;
    case 22:
      SetDisplayLen(2);
      break;
    case 23:
      SetDisplayLen(3);
      break;
    case 24:
      Toggle(*this, Pref::ShowMultipe, Pref::ShowMultipe);
      App()->update();
      break;
    case 25:
      Toggle(*this, Pref::showLastIP, Pref::showLastIP);
      App()->update();
      break;
    case 30:
      Toggle(*this, Pref::DisplayIP, Pref::DisplayIP);
      App()->update();
      break;
    case 31:
      Toggle(*this, Pref::DisplayComputerName, Pref::DisplayComputerName);
      App()->update();
      break;
    case 32:
      Toggle(*this, Pref::DisplayUserName, Pref::DisplayUserName);
      App()->update();
      break;
    case 33:
      Toggle(*this, Pref::DisplayVPNIP, Pref::DisplayVPNIP);
      App()->update();
      break;
    case 34:
      Toggle(*this, Pref::DisplayCountry, Pref::DisplayCountry);
      App()->update();
      break;
    case 39:
      Toggle(*this, Pref::Notify, Pref::Notify);
      break;
    default:
      break;
  }
}

// Stores the length, re-marks the four length items, refreshes the title with the new length, then
// updates which length items are enabled.
void MyCocoamenuitem::SetDisplayLen(int displayLen) {
  Pref::DisplayLen(displayLen);
  App()->SetDisplayLenMenu(displayLen);
  App()->update();
  App()->UpdateDisplayMenu();
}
