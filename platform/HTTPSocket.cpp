/*
 * Implements the framework's HTTP client over the installed HTTP port. Get builds a request from
 * the stored headers and the socket's interface, then starts it. The port's callbacks are wrapped
 * in DeliverEvent, so page and error events run one at a time. request_ holds the one transfer in
 * flight so that a new Get or the destructor can cancel it.
 */
#include "platform/HTTPSocket.h"

#include <algorithm>
#include <cctype>

#include "platform/Application.h"
#include "platform/NetworkPort.h"
#include "platform/Ports.h"

namespace {

// The sizes are checked first, so std::equal never reads past b; "content-type" matches
// "Content-Type".
bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The host part of an http:// URL, port included.
std::string HostOf(const std::string& url) {
  auto start = url.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  auto end = url.find_first_of("/?#", start);
  return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

std::string InternetHeaders::Value(const std::string& name) const {
  for (const auto& [key, value] : lines_) {
    if (SameName(key, name)) return value;
  }
  return "";
}

std::string SocketCore::LocalAddress() const {
  return Ports::Network().LocalAddress();
}

HTTPSocket::HTTPSocket() : headers_{{"Accept", "*/*"}, {"Accept-Language", "en"}} {}

// A throw that left a destructor would terminate the program, so a failing Cancel is swallowed.
HTTPSocket::~HTTPSocket() {
  if (request_ != 0) {
    try {
      Ports::HTTP().Cancel(request_);
    } catch (...) {
      // No client left to cancel in.
    }
  }
}

void HTTPSocket::SetRequestHeader(const std::string& name, const std::string& value) {
  // Every line of that name is removed first, so setting a header replaces it rather than
  // duplicating it, and an empty value only removes it.
  std::erase_if(headers_, [&](const auto& line) { return SameName(line.first, name); });
  if (!value.empty()) headers_.emplace_back(name, value);
}

void HTTPSocket::Get(const std::string& url) {
  HTTPRequest request;
  request.url = url;
  // Host goes ahead of the stored lines because the request's headers are sent in order.
  request.headers.emplace_back("Host", HostOf(url));
  request.headers.insert(request.headers.end(), headers_.begin(), headers_.end());
  if (NetworkInterface()) request.bindAddress = NetworkInterface()->IPAddress();

  auto& http = Ports::HTTP();
  // One transfer per socket: a second Get cancels the pending one, whose callbacks then never
  // fire.
  if (request_ != 0) http.Cancel(request_);
  // The callbacks hold only a weak pointer, so a pending request does not keep the socket alive; a
  // socket released before delivery drops the event.
  std::weak_ptr<HTTPSocket> weak = weak_from_this();
  request_ = http.Start(
      request,
      [weak, url](const HTTPResponse& response) {
        DeliverEvent([weak, url, response] {
          if (auto self = weak.lock()) {
            // Cleared before the event runs, so neither a Get from the handler nor the destructor
            // cancels a transfer that has already ended.
            self->request_ = 0;
            self->Event_PageReceived(url, response.status, InternetHeaders(response.headers),
                                     response.body);
          }
        });
      },
      [weak](int code) {
        DeliverEvent([weak, code] {
          if (auto self = weak.lock()) {
            self->request_ = 0;
            self->Event_Error(code);
          }
        });
      });
}
