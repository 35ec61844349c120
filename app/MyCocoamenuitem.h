#pragma once

#include "platform/NSMenuItemQVX.h"

// A command item of the status menus; its tag names the command it runs.
class MyCocoamenuitem : public NSMenuItemQVX {
 public:
  void Event_Action() override;
  virtual void SetDisplayLen(int displayLen);
};
