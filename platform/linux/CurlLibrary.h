#pragma once

#include <curl/curl.h>

#include <string>

// The libcurl functions the HTTP client calls, looked up in the shared library at run time. The
// program links no libcurl: in local mode it never makes a request, so it never maps libcurl and
// the two dozen libraries behind it (TLS, Kerberos, LDAP, SSH ...).
//
// The easy and multi option setters are variadic: called through these pointers they get no type
// check from curl.h, so every argument must already have the type libcurl reads (long, pointer,
// curl_off_t).
struct CurlLibrary {
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;
  decltype(&curl_multi_init) multi_init = nullptr;
  decltype(&curl_multi_setopt) multi_setopt = nullptr;
  decltype(&curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&curl_multi_socket_action) multi_socket_action = nullptr;
  decltype(&curl_multi_info_read) multi_info_read = nullptr;
  decltype(&curl_multi_cleanup) multi_cleanup = nullptr;
};

// The usual run-time name of libcurl.
inline constexpr const char* kCurlLibraryName = "libcurl.so.4";

// The library of that file name, loaded, its functions found and curl_global_init called the
// first time it is asked for; it then stays loaded for the life of the process. Null when the file
// cannot be loaded, lacks one of the functions or does not initialize; error then says why. A
// failed load is not remembered: asking again tries again. Main thread only.
const CurlLibrary* LoadCurlLibrary(const std::string& fileName, std::string& error);
