/*
 * Sends one control line to a simulator over a fresh socket connection and turns its reply into a
 * ControlReply. On every failure the outcome stays Unreachable, with the text saying why. It
 * becomes Done or Refused only after a complete reply arrives.
 */
#include "platform/usb/sim_control.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/usb/sim_protocol.h"
#include "platform/usb/socket_io.h"

namespace tq482::platform::usb::sim {

ControlReply SendControl(const std::string& socketPath, const std::string& line, int timeoutMs) {
    ControlReply reply;
    // Checked before connecting, so a bad line never reaches the socket.
    if (line.size() > kMaxControlText || line.find_first_of("\r\n") != std::string::npos) {
        reply.text = "the control line must be one line of at most " + std::to_string(kMaxControlText) + " bytes";
        return reply;
    }
    int fd = ConnectUnix(socketPath);
    if (fd < 0) {
        reply.text = socketPath + ": " + std::strerror(errno);
        return reply;
    }
    RequestHeader h{};
    h.op = static_cast<uint8_t>(Op::Control);
    h.length = static_cast<uint32_t>(line.size());
    ReplyHeader r{};
    bool ok = SendAll(fd, &h, sizeof h) && SendAll(fd, line.data(), line.size()) &&
              RecvAll(fd, &r, sizeof r, timeoutMs) == RecvStatus::Ok && r.length <= kMaxControlText;
    if (ok) {
        reply.text.resize(r.length);
        // The header and the text each get the full timeout, so the whole wait can reach twice
        // timeoutMs.
        ok = r.length == 0 || RecvAll(fd, reply.text.data(), r.length, timeoutMs) == RecvStatus::Ok;
    }
    ::close(fd);
    if (!ok) {
        reply.text = socketPath + ": the simulator did not answer the control line";
        return reply;
    }
    // Any status other than Ok, not only Failed, counts as refused.
    reply.outcome = r.status == static_cast<uint8_t>(WireStatus::Ok) ? ControlOutcome::Done : ControlOutcome::Refused;
    return reply;
}

}  // namespace tq482::platform::usb::sim
