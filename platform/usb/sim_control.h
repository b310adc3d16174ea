// The simulators' control channel: one line of text (a verb and its
// arguments) sent to a simulator's socket, answered with done or refused and
// a text for the user. Tests and the tq482-simctl tool use it to play the
// user at the device (refill paper, press a button, ...).
#pragma once
#include <string>

namespace tq482::platform::usb::sim {

enum class ControlOutcome {
    Done,         // the simulator did what the line asked
    Refused,      // the simulator refused it (unknown verb, bad arguments, wrong state)
    Unreachable,  // no simulator answered at the socket
};

struct ControlReply {
    ControlOutcome outcome = ControlOutcome::Unreachable;
    std::string text;  // the simulator's reply, or why it could not be reached
};

// Sends line (no line breaks, at most kMaxControlText bytes) to the simulator
// serving socketPath and waits up to timeoutMs for its reply.
ControlReply SendControl(const std::string& socketPath, const std::string& line, int timeoutMs = 10000);

}  // namespace tq482::platform::usb::sim
