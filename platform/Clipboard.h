#pragma once

#include <string>

// The system clipboard.
class Clipboard {
 public:
  // Puts text on the clipboard as plain text, in place of what was there.
  void SetText(const std::string& text);
  void Close() {}
};
