/*
 * Stamps each new Date with the system port's current long-format time.
 */
#include "platform/Date.h"

#include "platform/Ports.h"
#include "platform/SystemPort.h"

Date::Date() : longTime_(Ports::System().LongTimeNow()) {}
