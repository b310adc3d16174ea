// The backend's device URIs and device discovery:
//   tq482://usb/SERIAL   the device on USB with that serial number
//   tq482://usb          the first device on USB
//   tq482://sim/PATH     the printer simulator serving the socket /PATH
// (percent-escapes allowed). Discovery lists every device found in the
// format the print system reads from a backend run without arguments.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/device/device_uri.h"
#include "platform/usb/usb.h"

namespace tq482::backend {

using platform::DeviceUri;
using platform::ParseDeviceUri;

// The IEEE 1284 device ID the device reports (empty when it cannot be read).
std::string ReadDeviceId(platform::usb::BulkPipe& pipe);

struct FoundDevice {
    std::string uri;
    std::string deviceId;
    std::string info;
};
// The printers of this kind on the bus (ours: "MDL:TQ482" in the device ID).
// simSocket: a simulator socket to list as well (empty: none).
std::vector<FoundDevice> DiscoverDevices(platform::usb::Bus& usb, const std::string& simSocket);

// One line of discovery output: class, URI, make and model, info, device ID, location.
std::string DiscoveryLine(const FoundDevice& d);

// Opens the printer interface the URI names (index of a USB device through
// *index). Null when it is not there.
std::unique_ptr<platform::usb::BulkPipe> OpenUriDevice(platform::usb::Bus& bus, const DeviceUri& uri, int* index);

}  // namespace tq482::backend
