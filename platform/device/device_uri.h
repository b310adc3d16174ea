// The suite's device URIs, as the print system's queues name the device:
//   tq482://usb/SERIAL   the device on USB with that serial number
//   tq482://usb          the first device on USB
//   tq482://sim/PATH     the simulator serving the socket /PATH
// (percent-escapes allowed in the path; a query part is ignored).
#pragma once
#include <string>

namespace tq482::platform {

struct DeviceUri {
    enum class Kind { Usb, Simulator } kind = Kind::Usb;
    std::string serial;      // Usb: empty = the first device
    std::string socketPath;  // Simulator
};

// False with error set when the URI is not one of ours.
bool ParseDeviceUri(const std::string& uri, DeviceUri& out, std::string& error);

// The path part of a URI with everything but unreserved characters and '/'
// percent-escaped.
std::string EscapeUriPath(const std::string& in);

}  // namespace tq482::platform
