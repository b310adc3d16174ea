// Messages for the scanner driver's status codes.
#pragma once
#include <cstdint>
#include <string>

namespace tq482::tools {

// A sentence for a status code from GetScannerStatus (0..255).
std::string ScannerStatusText(uint8_t status);

}  // namespace tq482::tools
