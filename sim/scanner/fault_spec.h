// A fault written on the command line of tq482-sim (or given to its control
// verb "fault"), in either form:
//   KIND[:op=N,type=N,nth=N,sense=KEY/ASC/ASCQ,status=N,bytes=N,ms=N]
//   OP:TYPE:NTH:KIND[:sense=KEY/ASC/ASCQ,status=N,bytes=N,ms=N]
// KIND is check, status, short-data, zero-data, io-command, io-data,
// io-status, short-write, stall or unplug (see Fault); OP and TYPE are the
// command byte and data type to match, "*" for any; NTH 0 is every time;
// numbers are decimal or 0x-hexadecimal.
#pragma once
#include <string>

#include "sim/scanner/sim_scanner.h"

namespace tq482::sim {

// False with a reason when the text is not a fault.
bool ParseFault(const std::string& text, Fault& fault, std::string& error);

}  // namespace tq482::sim
