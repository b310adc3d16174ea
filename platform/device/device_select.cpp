/*
 * Turns a TQ482_DEVICE value into a device choice. An empty value means USB. A sim: prefix
 * followed by a usable socket path means the simulator. Anything else is Invalid, with a message
 * that quotes the value.
 */
#include "platform/device/device_select.h"

#include <sys/un.h>

#include <cstdlib>

namespace tq482::platform {

DeviceSelection ParseDeviceSelection(std::string_view value) {
    DeviceSelection s;
    if (value.empty()) return s;
    constexpr std::string_view kSim = "sim:";
    const std::string quoted = "TQ482_DEVICE=\"" + std::string(value) + "\"";
    if (value.substr(0, kSim.size()) != kSim) {
        s.kind = DeviceKind::Invalid;
        s.error = quoted + " is not understood: use sim:/path/to/socket for the simulator, or leave "
                           "it unset for the device on USB";
        return s;
    }
    std::string_view path = value.substr(kSim.size());
    // sun_path must hold the path plus its terminator, so the limit is its size less one.
    constexpr size_t kMaxPath = sizeof(sockaddr_un{}.sun_path) - 1;
    if (path.empty() || path.size() > kMaxPath) {
        s.kind = DeviceKind::Invalid;
        s.error = quoted + (path.empty() ? ": the simulator socket path is missing"
                                         : ": the simulator socket path is longer than " +
                                               std::to_string(kMaxPath) + " bytes");
        return s;
    }
    s.kind = DeviceKind::Simulator;
    // Only the part after the prefix is kept.
    s.socketPath = path;
    return s;
}

DeviceSelection SelectedDevice() {
    const char* value = std::getenv("TQ482_DEVICE");
    // Unset and empty are treated alike, and both select USB.
    return ParseDeviceSelection(value ? value : "");
}

}  // namespace tq482::platform
