#include <glib.h>

#include "platform/SystemPort.h"
#include "platform/linux/Factories.h"

namespace {

std::string Owned(gchar* text) {
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

class LinuxSystem : public SystemPort {
 public:
  std::string ComputerName() override { return g_get_host_name(); }

  // The user's full name where the account has one, else the login name.
  std::string UserName() override {
    const char* real = g_get_real_name();
    if (real && *real && std::string(real) != "Unknown") return real;
    return g_get_user_name();
  }

  std::string LongTimeNow() override {
    GDateTime* now = g_date_time_new_now_local();
    if (!now) return "";
    // %X is the locale's time representation, seconds included.
    std::string text = Owned(g_date_time_format(now, "%X"));
    g_date_time_unref(now);
    return text;
  }
};

}  // namespace

std::shared_ptr<SystemPort> MakeLinuxSystem() {
  return std::make_shared<LinuxSystem>();
}
