// The printer simulator's script of device states: rules of the form
//   EVENT N: CODE [until ACTION]
// one per line or separated by ';' ('#' starts a comment). EVENT is the N-th
// (from 1) "job" (job header), "page-setup", "page" (page header) or
// "job-end" record the device receives; CODE the five-digit status it then
// reports. With "until ACTION" the state holds until the user does ACTION
// (refill, continue, close-cover, clear-jam; continue also by the host's
// continue record) and the device is ready again. Without it an
// informational code (1xxxx) is a lasting warning reported beside the
// device's state (toner low), any other code the device's state until it is
// changed by hand (tq482-simctl SOCKET state CODE).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/printer/stream_checker.h"

namespace tq482::sim {

struct ScriptRule {
    StreamEvent event = StreamEvent::PageSetup;
    uint32_t nth = 1;
    int code = 0;
    std::string until;  // empty: no release action
    std::string text;   // the rule as written, for the transcript
};

// The actions a rule may wait for (control verbs of the same names).
bool IsReleaseAction(const std::string& action);

// Parses the whole script. On a bad rule returns false with error naming it.
bool ParseScript(const std::string& text, std::vector<ScriptRule>& rules, std::string& error);

}  // namespace tq482::sim
