#pragma once

#include <memory>
#include <string>

#include "platform/HTTPPort.h"
#include "platform/NetworkInterface.h"

// Header lines of a reply.
class InternetHeaders {
 public:
  InternetHeaders() = default;
  explicit InternetHeaders(HeaderList lines) : lines_(std::move(lines)) {}
  // The value of the first line of that name (any letter case); "" when there is none.
  std::string Value(const std::string& name) const;

 private:
  HeaderList lines_;
};

class SocketCore {
 public:
  virtual ~SocketCore() = default;
  // The interface a connection is made from; nil lets routing choose.
  const std::shared_ptr<::NetworkInterface>& NetworkInterface() const { return interface_; }
  void NetworkInterface(std::shared_ptr<::NetworkInterface> value) {
    interface_ = std::move(value);
  }
  // The machine's own address as a new, unconnected socket sees it; "" when there is none.
  std::string LocalAddress() const;

 private:
  std::shared_ptr<::NetworkInterface> interface_;
};

class TCPSocket : public SocketCore {};

// The framework's asynchronous HTTP client. Make it with std::make_shared: its events hold the
// object alive while they run. Releasing the last reference cancels the request.
class HTTPSocket : public TCPSocket, public std::enable_shared_from_this<HTTPSocket> {
 public:
  HTTPSocket();
  ~HTTPSocket() override;
  HTTPSocket(const HTTPSocket&) = delete;
  HTTPSocket& operator=(const HTTPSocket&) = delete;

  // Sets that header for the coming request; an empty value removes it.
  void SetRequestHeader(const std::string& name, const std::string& value);
  // Starts an asynchronous GET and returns at once.
  void Get(const std::string& url);

  virtual void Event_PageReceived(const std::string& url, int status,
                                  const InternetHeaders& headers, const std::string& content) {
    (void)url, (void)status, (void)headers, (void)content;
  }
  virtual void Event_Error(int code) { (void)code; }

 private:
  HeaderList headers_;
  unsigned long request_ = 0;
};
