#include "platform/LocalizationPort.h"
#include "platform/linux/Factories.h"

// Placeholder until the real implementation lands.
std::shared_ptr<LocalizationPort> MakeTableLocalization() { return nullptr; }
