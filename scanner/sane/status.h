// The scanner driver's status codes as SANE statuses.
#pragma once
#include <sane/sane.h>

#include <cstdint>

namespace tq482::sane {

// A status from GetScannerStatus (or the binding's steps) after a failure.
SANE_Status SaneStatusFor(uint8_t driverStatus);

}  // namespace tq482::sane
