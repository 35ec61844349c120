#pragma once

#include <memory>
#include <string>

class NSMenuQVX;

// One item of a status-item menu. Make it with std::make_shared: choosing it holds it alive while
// its Action event runs. A check mark shows exactly `state`; choosing an item never changes it.
class NSMenuItemQVX : public std::enable_shared_from_this<NSMenuItemQVX> {
 public:
  NSMenuItemQVX() = default;
  virtual ~NSMenuItemQVX() = default;
  NSMenuItemQVX(const NSMenuItemQVX&) = delete;
  NSMenuItemQVX& operator=(const NSMenuItemQVX&) = delete;

  void Constructor(const std::string& title, const std::string& keyEquivalent);
  void CreateMenuItem(const std::string& title, const std::string& keyEquivalent);
  void CreateSeparator();

  bool IsSeparator() const { return separator_; }
  const std::string& Title() const { return title_; }
  void Title(const std::string& value);
  int tag() const { return tag_; }
  void tag(int value) { tag_ = value; }
  int state() const { return state_; }
  void state(int value);
  // True once a mark was set, even none: such an item has a place for its mark.
  bool HasState() const { return hasState_; }
  bool Enabled() const { return enabled_; }
  void Enabled(bool value);
  const std::shared_ptr<NSMenuQVX>& submenu() const { return submenu_; }
  void submenu(std::shared_ptr<NSMenuQVX> value);

  // Raised when the user chooses the item.
  virtual void Event_Action() {}

  // Called by the status area when the user chose the item: delivers Action on the main loop.
  void Choose();

 private:
  void Changed();

  std::string title_;
  std::string keyEquivalent_;
  bool separator_ = false;
  int tag_ = 0;
  int state_ = 0;
  bool hasState_ = false;
  bool enabled_ = true;
  std::shared_ptr<NSMenuQVX> submenu_;
};
