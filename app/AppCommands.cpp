/*
 * Runs the menu commands for the router setting, the display-length marks, the clipboard and the
 * status icon. Each one reads its setting from Pref when it runs, so the setting must be written
 * first, as MyCocoamenuitem does. The items these commands touch are made by the menu builders and
 * checked with NotNil.
 */
#include "app/App.h"
#include "app/MyCocoamenuitem.h"
#include "app/Pictures.h"
#include "platform/Clipboard.h"
#include "platform/NSImageQVX.h"
#include "settings/Pref.h"

// Stores the flipped setting first, because update and UpdateDisplayMenu read it back from Pref
// rather than from a parameter.
void App::ChangeRouter() {
  bool router = !Pref::behindRouter();
  Pref::behindRouter(router);
  NotNil(RouterMenu, "Router item")->state(router ? 1 : 0);
  update();
  UpdateDisplayMenu();
}

void App::SetDisplayLenMenu(int displayLen) {
  (void)displayLen;  // the marks follow the stored length
  NotNil(Display4, "display-length item")->state(Pref::DisplayLen() == 0 ? 1 : 0);
  NotNil(Display3, "display-length item")->state(Pref::DisplayLen() == 1 ? 1 : 0);
  NotNil(Display2, "display-length item")->state(Pref::DisplayLen() == 2 ? 1 : 0);
  NotNil(Display1, "display-length item")->state(Pref::DisplayLen() == 3 ? 1 : 0);
}

// Behind a router all four length items are disabled; otherwise they are enabled.
void App::UpdateDisplayMenu() {
  bool router = Pref::behindRouter();
  NotNil(Display1, "display-length item")->Enabled(!router);
  NotNil(Display2, "display-length item")->Enabled(!router);
  NotNil(Display3, "display-length item")->Enabled(!router);
  NotNil(Display4, "display-length item")->Enabled(!router);
}

void App::CopyIP() {
  Clipboard clipboard;
  clipboard.SetText(LastIP);
  clipboard.Close();
}

// Each image is made on first use and kept in a static, so switching back and forth between icons
// reuses it. With both icon settings off, the icon is cleared.
void App::updateImage() {
  static std::shared_ptr<NSImageQVX> imgColor;
  static std::shared_ptr<NSImageQVX> imgBlack;

  if (Pref::DisplayIconColor()) {
    if (!imgColor) {
      // Kept once it is made. A picture read that raises leaves it unset, so the next call makes
      // it again; a picture that comes back nil is kept as nil (the icon then shows nothing).
      auto image = std::make_shared<NSImageQVX>();
      auto picture = MenuImage2();
      auto mask = MenuMask2();
      image->Constructor(picture, mask);
      imgColor = image;
      imgColor->setSize(22.0, 18.0);
    }
    NotNil(s, "status item")->image(imgColor);
  } else if (Pref::DisplayIconBW()) {
    if (!imgBlack) {
      auto image = std::make_shared<NSImageQVX>();
      auto picture = MenuGray2();
      auto mask = MenuGray2();
      image->Constructor(picture, mask);
      imgBlack = image;
      imgBlack->setSize(22.0, 18.0);
    }
    NotNil(s, "status item")->image(imgBlack);
  } else {
    NotNil(s, "status item")->image(nullptr);
  }
  NotNil(ImageOptionMenu, "colour-icon item")->state(Pref::DisplayIconColor() ? 1 : 0);
  NotNil(ImageBWOptionMenu, "grey-icon item")->state(Pref::DisplayIconBW() ? 1 : 0);
}
