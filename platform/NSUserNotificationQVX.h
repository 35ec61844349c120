/*
 * Declares a notification as plain public fields and a center whose deliverNotification shows it;
 * both Constructor methods do nothing.
 */
#pragma once

#include <memory>
#include <string>

class NSUserNotificationQVX {
 public:
  void Constructor() {}
  std::string Title;
  std::string subTitle;
  std::string identifier;
  bool hasActionButton = true;
  bool hasReplyButton = false;
};

class NSUserNotificationCenterQVX {
 public:
  void Constructor() {}
  // Shows the notification at once.
  void deliverNotification(const std::shared_ptr<NSUserNotificationQVX>& notification);
};
