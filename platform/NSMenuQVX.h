/*
 * Declares a menu as a title plus shared items kept in the order addItem appended them. Adding an
 * item notifies nobody.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

class NSMenuItemQVX;

// A status-item menu: its items in the order added.
class NSMenuQVX {
 public:
  void Constructor(const std::string& title) { title_ = title; }
  void addItem(std::shared_ptr<NSMenuItemQVX> item);

  const std::string& Title() const { return title_; }
  const std::vector<std::shared_ptr<NSMenuItemQVX>>& Items() const { return items_; }

 private:
  std::string title_;
  std::vector<std::shared_ptr<NSMenuItemQVX>> items_;
};
