#pragma once

#include <cstddef>
#include <cstdint>

// Whether the link that the kernel's route to an address leaves through is running. A link that
// loses its carrier keeps its addresses and its routes (the kernel only marks them "linkdown"),
// so a route is found all the same, yet nothing sent along it arrives.
//
// family is AF_INET or AF_INET6 and address its size bytes, in network order; protocol and port
// are those of the lookup, as policy rules may choose a route by them. True when the kernel
// cannot be asked: then the route alone decides. False when the kernel finds no route.
bool RouteLinkRuns(int family, const std::uint8_t* address, std::size_t size, std::uint8_t protocol,
                   std::uint16_t port);
