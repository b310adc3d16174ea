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
//   unplug              the device goes away (transfers fail, it cannot be opened)
//   replug [INDEX]      it comes back (at INDEX, default 0) with a unit attention
//   stall MS            the next command's replies are held back MS ms
//                       (0: until a command after it, or "clear")
//   fault SPEC          arms a fault as tq482-sim --fault does (fault_spec.h)
//   clear               drops every armed fault and ends a stall
#pragma once
#include <string>

#include "sim/control/control.h"
#include "sim/scanner/sim_scanner.h"

namespace tq482::sim {

void AddScannerVerbs(ControlVerbs& verbs, SimScanner& scanner);

// One command as the transcript shows it: the command block in hex, the
// data-out length and the status byte (ff: none was sent).
std::string TranscriptLine(const CommandRecord& record);

}  // namespace tq482::sim
