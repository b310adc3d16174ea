// Control requests of the device's printer interface: the printer class's
// GET_DEVICE_ID and the device's own vendor requests (status read and job
// cancel). The port monitor sends them, the printer simulator answers them.
#pragma once
#include <cstdint>

#include "platform/usb/usb.h"

namespace tq482::platform::usb {

// Printer class, device to host, interface recipient; value = configuration
// index, index = interface << 8 | alternate setting. The reply starts with
// its own length (2 bytes, big-endian) followed by the IEEE 1284 device ID.
inline constexpr ControlSetup kGetDeviceId{0xA1, 0x00, 0, 0};
inline constexpr uint16_t kMaxDeviceIdBytes = 1024;

// Vendor, device to host, interface recipient: the status reply, PJL text
// ("@PJL INFO STATUS", "CODE=nnnnn" lines) of at most 96 bytes.
inline constexpr ControlSetup kReadStatus{0xC1, 0x01, 0, 0};
inline constexpr uint16_t kStatusReplyBytes = 96;

// Vendor, host to device, interface recipient, one data byte: the request
// (1 = drop the job in progress).
inline constexpr ControlSetup kJobControl{0x41, 0x02, 0, 0};

}  // namespace tq482::platform::usb
