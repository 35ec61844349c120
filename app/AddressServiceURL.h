#pragma once

#include <string>

// The address service's URL for a version of the program: the service's script is named after
// the major and the minor version written one after the other, so 2.5 asks getip25.cgi.
std::string AddressServiceURL(int major, int minor);
