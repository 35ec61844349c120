#include "platform/HTTPPort.h"
#include "platform/linux/Factories.h"

// Placeholder until the real implementation lands.
std::shared_ptr<HTTPPort> MakeCurlHTTP() { return nullptr; }
