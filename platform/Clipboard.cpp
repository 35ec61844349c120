/*
 * Forwards clipboard text to the installed desktop port.
 */
#include "platform/Clipboard.h"

#include "platform/DesktopPort.h"
#include "platform/Ports.h"

void Clipboard::SetText(const std::string& text) {
  Ports::Desktop().SetClipboardText(text);
}
