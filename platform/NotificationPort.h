#pragma once

#include <string>

// The desktop's notifications. Showing never fails: without a notification service nothing shows.
class NotificationPort {
 public:
  virtual ~NotificationPort() = default;
  // body is plain text.
  virtual void Show(const std::string& title, const std::string& body,
                    const std::string& identifier) = 0;
};
