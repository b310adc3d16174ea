// The scanner simulator's control lines (tq482-simctl) and fault texts
// (tq482-sim --fault) from arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/clock/clock.h"
#include "sim/control/control.h"
#include "sim/scanner/fault_spec.h"
#include "sim/scanner/sim_verbs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static tq482::platform::VirtualClock clock;
    tq482::platform::SetClock(&clock);
    const std::string text(reinterpret_cast<const char*>(data), size);
    tq482::sim::Fault fault;
    std::string error;
    tq482::sim::ParseFault(text, fault, error);
    // "report" waits for a button report in real time: not a parser.
    if (text.find("report") != std::string::npos) return 0;
    tq482::sim::SimScanner scanner;
    tq482::sim::ControlVerbs verbs("scanner simulator");
    tq482::sim::AddScannerVerbs(verbs, scanner);
    verbs.Dispatch(text);
    return 0;
}
