#pragma once
#include "common/pnm/pnm.h"

namespace tq482::sim {
// Paper on the glass or in the feeder, as 8-bit grey or colour (or bitmap).
using SimImage = pnm::Image;
}  // namespace tq482::sim
