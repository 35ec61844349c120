/*
 * Hands a notification's texts to the installed notification port.
 */
#include "platform/NSUserNotificationQVX.h"

#include "platform/NotificationPort.h"
#include "platform/Ports.h"
#include "platform/RuntimeException.h"
#include "platform/Text.h"

void NSUserNotificationCenterQVX::deliverNotification(
    const std::shared_ptr<NSUserNotificationQVX>& notification) {
  NotNil(notification, "notification");
  // Invalid UTF-8 bytes in title and subtitle arrive as U+FFFD. The identifier passes unchanged,
  // and the button flags are not read.
  Ports::Notifications().Show(Text::DefineEncodingUTF8(notification->Title),
                              Text::DefineEncodingUTF8(notification->subTitle),
                              notification->identifier);
}
