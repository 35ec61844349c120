#pragma once

#include <memory>

#include "platform/CFObjectQVX.h"

// The kit's access to the application's preferences domain.
class CFPreferencesQVX {
 public:
  // The current application's domain.
  static std::shared_ptr<CFStringQVX> kCFPreferencesCurrentApplication();

  // The value stored under Key as a CFBooleanQVX, CFNumberQVX, CFStringQVX or CFOtherQVX; nil
  // when the key holds nothing.
  std::shared_ptr<CFObjectQVX> CopyAppValue(const std::shared_ptr<CFStringQVX>& Key,
                                            const std::shared_ptr<CFStringQVX>& ApplicationID);
  void SetAppValue(const std::shared_ptr<CFStringQVX>& Key,
                   const std::shared_ptr<CFObjectQVX>& value,
                   const std::shared_ptr<CFStringQVX>& ApplicationID);
  bool AppSynchronize(const std::shared_ptr<CFStringQVX>& ApplicationID);
};
