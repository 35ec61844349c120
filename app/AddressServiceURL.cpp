/*
 * Joins the scheme, the endpoint host, the script path and both version numbers into one string,
 * so major 3 and minor 12 give getip312.cgi.
 */
#include "app/AddressServiceURL.h"

#include "app/Endpoints.h"

std::string AddressServiceURL(int major, int minor) {
  return std::string("http://") + Endpoints::kAddressHost + "/cgi-bin/getip" +
         std::to_string(major) + std::to_string(minor) + ".cgi";
}
