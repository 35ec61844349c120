/*
 * Handles the JSON service's reply. A rate-limit text switches the App to the plain-text service
 * and refreshes again. Otherwise the ip and country fields are shown. A reply that cannot be read
 * shows an empty fallback address.
 */
#include "app/myhttpsocket2.h"

#include "app/App.h"
#include "platform/JSONItem.h"
#include "platform/System.h"
#include "platform/Text.h"

// Filled on the first two-letter country and shared by all replies; zero means not yet computed.
std::int32_t myhttpsocket2::AscA = 0;
std::int32_t myhttpsocket2::AscZ = 0;
std::int32_t myhttpsocket2::offset = 0;

void myhttpsocket2::Event_PageReceived(const std::string& url, int status,
                                       const InternetHeaders& headers, const std::string& content) {
  (void)url, (void)status, (void)headers;
  try {
    done = true;
    std::string body = Text::DefineEncodingUTF8(content);

    if (Text::InStr(1, body, "Rate limit exceeded") > 0) {
      App()->RateExceeded = true;
      App()->ShowNewIP(App()->LastIP, false, "");
      App()->update();
      return;
    }

    JSONItem json(body);
    JSONValue ip = json.Value("ip");
    // Without an address the reply tells nothing: handle it as unreadable.
    if (!ip.IsString()) throw JSONException("reply has no \"ip\" text");
    std::string address = ip.StringValue();
    std::string country = json.Value("country").StringValue();

    System::DebugLog("Country: " + country);

    address = Text::DefineEncodingUTF8(address);
    country = Text::DefineEncodingUTF8(country);

    // Two capital letters are each shifted by offset, so A becomes code point 0x1F1E6 and Z the
    // one 25 above it. Any other two-character text is kept as it is, and any other length is
    // dropped.
    if (Text::Len(country) != 2) {
      country = "";
    } else {
      if (AscA == 0) {
        AscA = Text::Asc("A");
        AscZ = Text::Asc("Z");
        offset = 0x1F1E6 - AscA;
      }
      int x = Text::Asc(Text::Mid(country, 1, 1));
      int y = Text::Asc(Text::Mid(country, 2, 1));
      if (AscA <= x && AscA <= y && x <= AscZ && y <= AscZ) {
        country = Text::Chr(x + offset) + Text::Chr(y + offset);
      }
    }

    App()->ShowNewIP(address, false, country);
  } catch (JSONException&) {
    App()->ShowNewIP("", true, "");
  } catch (NilObjectException&) {
    App()->ShowNewIP("", true, "");
  }
}

void myhttpsocket2::Event_Error(int code) {
  (void)code;
  if (done) return;
  App()->ShowNewIP("", true, "");
}
