// Which device the drivers talk to, from the environment variable
// TQ482_DEVICE: "sim:/path/to/socket" selects the device simulator listening
// on that Unix socket; unset or empty selects the real device on USB. Any
// other value is an error the caller reports (and then uses no device).
#pragma once
#include <string>
#include <string_view>

namespace tq482::platform {

enum class DeviceKind { Usb, Simulator, Invalid };

struct DeviceSelection {
    DeviceKind kind = DeviceKind::Usb;
    std::string socketPath;  // Simulator: the socket to connect to
    std::string error;       // Invalid: a sentence for the user naming the value
};

// Parses one TQ482_DEVICE value. The socket path must be non-empty and fit a
// Unix socket address (at most 107 bytes).
DeviceSelection ParseDeviceSelection(std::string_view value);

// The selection the environment makes now.
DeviceSelection SelectedDevice();

}  // namespace tq482::platform
