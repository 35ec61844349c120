#pragma once

#include <string>

// The desktop's message box, browser and clipboard.
class DesktopPort {
 public:
  virtual ~DesktopPort() = default;
  virtual void MsgBox(const std::string& text) = 0;
  virtual void ShowURL(const std::string& url) = 0;
  virtual void SetClipboardText(const std::string& text) = 0;
};
