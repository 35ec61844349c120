/*
 * Builds the default menu bar on the first call of Menu() and keeps it in _implicitInstance until
 * the start-up's exit steps clear it. Constructor appends four top-level items in order. The File
 * and Edit builders look their parent up again by name after appending it, so the name passed to
 * Child must match the appended one.
 */
#include "app/Menu.h"

#include "platform/RuntimeException.h"

namespace Menu {

std::shared_ptr<class Menu> _implicitInstance;

namespace {

// Sets the name, auto-enable and text, then a shortcut only when one is given. nullptr leaves the
// item without a shortcut, while an empty string is still passed on.
template <typename T>
std::shared_ptr<T> MakeItem(const char* name, bool autoEnable, const char* text,
                            const char* shortcut) {
  auto item = std::make_shared<T>();
  item->Name(name);
  item->AutoEnable(autoEnable);
  item->Text(text);
  if (shortcut) item->KeyboardShortcut(shortcut);
  return item;
}

}  // namespace

void Menu::Constructor() {
  Untitled0();
  Untitled1();
  Untitled2();
  Untitled3();
}

void Menu::Untitled0() {
  Append(MakeItem<MenuItem>("UntitledMenu3", false, "", ""));
}

void Menu::Untitled1() {
  Append(MakeItem<MenuItem>("UntitledMenu2", false, "File", ""));
  auto file = Child("UntitledMenu2");
  NotNil(file, "menu item UntitledMenu2")
      ->Append(MakeItem<QuitMenuItem>("FileQuit", true, "Quit", "Cmd+Q"));
  file = Child("UntitledMenu2");
  NotNil(file, "menu item UntitledMenu2")
      ->Append(MakeItem<MenuItem>("UntitledMenu7", false, "", ""));
}

void Menu::Untitled2() {
  Append(MakeItem<MenuItem>("UntitledMenu0", false, "Edit", ""));
  // Each append looks up the Edit item afresh by its name.
  auto appendToEdit = [this](std::shared_ptr<MenuItem> item) {
    auto edit = Child("UntitledMenu0");
    NotNil(edit, "menu item UntitledMenu0")->Append(std::move(item));
  };
  appendToEdit(MakeItem<MenuItem>("EditUndo", false, "Undo", "Cmd+Z"));
  appendToEdit(MakeItem<MenuItem>("UntitledMenu1", false, "-", nullptr));
  appendToEdit(MakeItem<MenuItem>("EditCut", false, "Cut", "Cmd+X"));
  appendToEdit(MakeItem<MenuItem>("EditCopy", false, "Copy", "Cmd+C"));
  appendToEdit(MakeItem<MenuItem>("EditPaste", false, "Paste", "Cmd+V"));
  appendToEdit(MakeItem<MenuItem>("EditClear", false, "Clear", ""));
  appendToEdit(MakeItem<MenuItem>("UntitledMenu6", false, "", ""));
  appendToEdit(
      MakeItem<AppleMenuItem>("AppleAboutthisapplication", false, "About this application...", ""));
  appendToEdit(MakeItem<AppleMenuItem>("UntitledMenu5", false, "", ""));
}

void Menu::Untitled3() {
  Append(MakeItem<MenuItem>("UntitledMenu4", false, "", ""));
}

// The bar is built and constructed before it is stored, so a constructor that throws stores
// nothing and the next call tries again.
std::shared_ptr<class Menu> Menu() {
  if (!_implicitInstance) {
    auto bar = std::make_shared<class Menu>();
    bar->Constructor();
    _implicitInstance = bar;
  }
  return _implicitInstance;
}

}  // namespace Menu
