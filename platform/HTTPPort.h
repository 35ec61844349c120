#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HTTPRequest {
  std::string url;
  // Every header line to send, in order, Host included.
  HeaderList headers;
  // Source address to connect from; "" lets routing choose.
  std::string bindAddress;
};

struct HTTPResponse {
  int status = 0;
  HeaderList headers;
  std::string body;
};

// Asynchronous HTTP/1.0 GET. Exactly one of the callbacks is called once, from the main loop:
// onPage when a page (of any status) has arrived, onError when no connection came about.
// Nothing times out; Cancel stops a transfer, closes its socket, and no callback follows.
class HTTPPort {
 public:
  virtual ~HTTPPort() = default;
  virtual unsigned long Start(const HTTPRequest& request,
                              std::function<void(const HTTPResponse&)> onPage,
                              std::function<void(int code)> onError) = 0;
  virtual void Cancel(unsigned long id) = 0;
};
