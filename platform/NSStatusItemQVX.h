#pragma once

#include <memory>
#include <string>

class NSAttributedStringQVX;
class NSImageQVX;
class NSMenuQVX;

// The status item: one entry of the desktop's status area with a label, an optional icon and a
// menu. The label is the attributed title's text when one is set, else the plain title.
class NSStatusItemQVX {
 public:
  NSStatusItemQVX() = default;
  ~NSStatusItemQVX();
  NSStatusItemQVX(const NSStatusItemQVX&) = delete;
  NSStatusItemQVX& operator=(const NSStatusItemQVX&) = delete;

  // Puts the item into the status area; false when nothing can show it.
  bool CreateMenu();
  // Takes the item out of the status area.
  void Close();

  bool HighlightMode() const { return highlight_; }
  void HighlightMode(bool value) { highlight_ = value; }
  const std::string& Title() const { return title_; }
  void Title(const std::string& value);
  const std::shared_ptr<NSAttributedStringQVX>& attributedTitle() const { return attributed_; }
  void attributedTitle(std::shared_ptr<NSAttributedStringQVX> value);
  const std::shared_ptr<NSImageQVX>& image() const { return image_; }
  void image(std::shared_ptr<NSImageQVX> value);
  const std::shared_ptr<NSMenuQVX>& menu() const { return menu_; }
  void menu(std::shared_ptr<NSMenuQVX> value);

  // What the status area shows as the label.
  std::string Label() const;
  bool Placed() const { return placed_; }

 private:
  void Changed();

  bool placed_ = false;
  bool highlight_ = false;
  std::string title_;
  std::shared_ptr<NSAttributedStringQVX> attributed_;
  std::shared_ptr<NSImageQVX> image_;
  std::shared_ptr<NSMenuQVX> menu_;
};
