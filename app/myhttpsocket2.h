#pragma once

#include <cstdint>

#include "platform/HTTPSocket.h"

// A request to the JSON IP-information service.
class myhttpsocket2 : public HTTPSocket {
 public:
  bool done = false;

  void Event_PageReceived(const std::string& url, int status, const InternetHeaders& headers,
                          const std::string& content) override;
  void Event_Error(int code) override;

  // Set on the first two-letter country code and kept for the run.
  static std::int32_t AscA;
  static std::int32_t AscZ;
  static std::int32_t offset;
};
