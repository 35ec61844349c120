/*
 * Handles the plain-text service's reply. A 2xx body becomes the shown address, and any other
 * status shows an empty one. An error after a reply is ignored, because done is set.
 */
#include "app/myhttpsocket.h"

#include "app/App.h"

void myhttpsocket::Event_PageReceived(const std::string& url, int status,
                                      const InternetHeaders& headers, const std::string& content) {
  (void)url, (void)headers;
  done = true;
  std::string address = status >= 200 && status <= 299 ? content : "";
  App()->ShowNewIP(address, false, "");
}

void myhttpsocket::Event_Error(int code) {
  (void)code;
  if (done) return;
  App()->ShowNewIP("", true, "");
}
