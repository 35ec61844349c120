#include "platform/linux/CurlLibrary.h"

#include <dlfcn.h>

#include <map>
#include <memory>

namespace {

// Finds one function; false, with dlerror's text, when the library lacks it.
template <typename Function>
bool Find(void* handle, const char* name, Function& slot, std::string& error) {
  dlerror();  // clears an older message
  void* address = dlsym(handle, name);
  if (address == nullptr) {
    const char* why = dlerror();
    error = why != nullptr ? why : std::string("no symbol ") + name;
    return false;
  }
  slot = reinterpret_cast<Function>(address);
  return true;
}

bool FindAll(void* handle, CurlLibrary& curl, std::string& error) {
  return Find(handle, "curl_global_init", curl.global_init, error) &&
         Find(handle, "curl_easy_init", curl.easy_init, error) &&
         Find(handle, "curl_easy_setopt", curl.easy_setopt, error) &&
         Find(handle, "curl_easy_getinfo", curl.easy_getinfo, error) &&
         Find(handle, "curl_easy_cleanup", curl.easy_cleanup, error) &&
         Find(handle, "curl_slist_append", curl.slist_append, error) &&
         Find(handle, "curl_slist_free_all", curl.slist_free_all, error) &&
         Find(handle, "curl_multi_init", curl.multi_init, error) &&
         Find(handle, "curl_multi_setopt", curl.multi_setopt, error) &&
         Find(handle, "curl_multi_add_handle", curl.multi_add_handle, error) &&
         Find(handle, "curl_multi_remove_handle", curl.multi_remove_handle, error) &&
         Find(handle, "curl_multi_socket_action", curl.multi_socket_action, error) &&
         Find(handle, "curl_multi_info_read", curl.multi_info_read, error) &&
         Find(handle, "curl_multi_cleanup", curl.multi_cleanup, error);
}

}  // namespace

const CurlLibrary* LoadCurlLibrary(const std::string& fileName, std::string& error) {
  // Loaded libraries are never unloaded: libcurl and its TLS library keep process-wide state
  // that does not survive being unmapped.
  // The table is never destroyed either: clients kept by other statics still call through it
  // while the process's statics are torn down at exit.
  static auto& loaded = *new std::map<std::string, std::unique_ptr<CurlLibrary>>;
  if (auto it = loaded.find(fileName); it != loaded.end()) return it->second.get();

  dlerror();
  void* handle = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    error = why != nullptr ? why : "cannot be loaded";
    return nullptr;
  }
  auto curl = std::make_unique<CurlLibrary>();
  if (!FindAll(handle, *curl, error)) {
    dlclose(handle);
    return nullptr;
  }
  // A library that failed half way through its set-up stays mapped: unmapping it could pull
  // code from under whatever it registered.
  if (CURLcode code = curl->global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
    error =
        fileName + ": curl_global_init failed with code " + std::to_string(static_cast<int>(code));
    return nullptr;
  }
  return loaded.emplace(fileName, std::move(curl)).first->second.get();
}
