#pragma once

#include <memory>
#include <string>
#include <vector>

// The framework's menu tree: a menu bar of items, each with children. It is a model only; a
// status-area program has no window to draw it in.
class MenuItem {
 public:
  MenuItem() = default;
  virtual ~MenuItem() = default;
  MenuItem(const MenuItem&) = delete;
  MenuItem& operator=(const MenuItem&) = delete;

  const std::string& Name() const { return name_; }
  void Name(std::string v) { name_ = std::move(v); }
  const std::string& Text() const { return text_; }
  void Text(std::string v) { text_ = std::move(v); }
  const std::string& KeyboardShortcut() const { return shortcut_; }
  void KeyboardShortcut(std::string v) { shortcut_ = std::move(v); }
  bool AutoEnable() const { return autoEnable_; }
  void AutoEnable(bool v) { autoEnable_ = v; }

  void Append(std::shared_ptr<MenuItem> item);
  // The child of that Name; nil when there is none.
  std::shared_ptr<MenuItem> Child(const std::string& name) const;
  int Count() const { return static_cast<int>(children_.size()); }
  // The child at index; NilObjectException when out of range.
  std::shared_ptr<MenuItem> Item(int index) const;

 private:
  std::string name_;
  std::string text_;
  std::string shortcut_;
  bool autoEnable_ = true;
  std::vector<std::shared_ptr<MenuItem>> children_;
};

class MenuBar : public MenuItem {};

// Quits the application when chosen.
class QuitMenuItem : public MenuItem {};

// An item the framework moves to the application menu where a platform has one.
class AppleMenuItem : public MenuItem {};
