#include "platform/PreferencesPort.h"
#include "platform/linux/Factories.h"

// Placeholder until the real implementation lands.
std::shared_ptr<PreferencesPort> MakePreferencesFile(const std::string&) { return nullptr; }
