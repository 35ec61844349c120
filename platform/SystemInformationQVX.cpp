/*
 * Forwards both questions to the installed system port, which throws RuntimeException when none is
 * installed.
 */
#include "platform/SystemInformationQVX.h"

#include "platform/Ports.h"
#include "platform/SystemPort.h"

std::string SystemInformationQVX::ComputerName() {
  return Ports::System().ComputerName();
}
std::string SystemInformationQVX::UserName() {
  return Ports::System().UserName();
}
