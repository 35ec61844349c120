#pragma once

#include <memory>

#include "platform/MenuItem.h"

// The application's default menu bar: File, Edit and About entries of the framework. Only its
// Quit item has an effect.
namespace Menu {

class Menu : public MenuBar {
 public:
  virtual void Constructor();
  virtual void Untitled0();
  virtual void Untitled1();
  virtual void Untitled2();
  virtual void Untitled3();
};

extern std::shared_ptr<Menu> _implicitInstance;

// The single instance, built on first use.
std::shared_ptr<Menu> Menu();

}  // namespace Menu
