// The scanner simulator's control verbs (tq482-simctl SOCKET VERB [ARGS]):
// the user at the device's panel, and a look into its memory.
//   press BUTTON        a panel button press (see ButtonReportFor)
//   report [MS]         takes the oldest button report as three hex bytes,
//                       waiting up to MS milliseconds (at most 10000);
//                       refused when none came (the button channel's poll)
//   panel               panel text, parameters, button id, keys, app list
//   nvram ADDR LEN      NVRAM bytes in hex (ADDR, LEN decimal or 0x-hex)
//   firmware            running revision and downloads taken
//   accept-firmware on|off
//   status              lamp, transparency lamp, feeder pages, paper feeds
#pragma once
#include "sim/control/control.h"
#include "sim/scanner/sim_scanner.h"

namespace tq482::sim {

void AddScannerVerbs(ControlVerbs& verbs, SimScanner& scanner);

}  // namespace tq482::sim
