#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/IconFolder.h"

class NSImageQVX;

// The status item's icons as files in a private folder, where the desktop's status area reads
// them by name. Each image gets a file name of its own, so a panel that caches icons by name never
// shows an old one; and no name can lead a panel's icon theme to an icon of its own instead, the
// installed application icon among them.
class IndicatorIcons {
 public:
  // renameAt2 is the icon folder's (IconFolder.h).
  explicit IndicatorIcons(RenameAt2Function renameAt2 = renameat2) : folder_(renameAt2) {}
  ~IndicatorIcons();
  IndicatorIcons(const IndicatorIcons&) = delete;
  IndicatorIcons& operator=(const IndicatorIcons&) = delete;

  // The folder the names below are found in; "" when it could not be made.
  const std::string& Folder();
  // The icon name for that image: its picture with the mask picture's darkness as its opacity.
  // A picture that serves as its own mask is a dark one-colour drawing: it gets a light rim, so
  // it reads on dark panels too. A missing image, or one whose picture cannot be read, gives the
  // blank icon.
  std::string NameFor(const std::shared_ptr<NSImageQVX>& image);
  // A fully transparent icon: a label-only item never shows a "missing icon" sign.
  std::string Blank();
  // Deletes every file and the folder.
  void Clear();

 private:
  std::string Write(const std::shared_ptr<NSImageQVX>& image);

  IconFolder folder_;
  std::string blank_;
  int written_ = 0;
  // The images keep their names for the whole run; holding them keeps their addresses unique.
  std::vector<std::pair<std::shared_ptr<NSImageQVX>, std::string>> names_;
};
