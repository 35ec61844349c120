#pragma once

#include "platform/HTTPSocket.h"

// A request to the plain-text address service.
class myhttpsocket : public HTTPSocket {
 public:
  bool done = false;

  void Event_PageReceived(const std::string& url, int status, const InternetHeaders& headers,
                          const std::string& content) override;
  void Event_Error(int code) override;
};
