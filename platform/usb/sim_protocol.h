// Wire format between the simulator bus backend and the device simulator.
// One Unix-socket connection is one opened device (one transaction); closing
// the connection closes the device. Every request gets exactly one reply.
//
//   request: RequestHeader, then `length` payload bytes (Write only)
//   reply:   ReplyHeader, then `length` payload bytes (Open: the 8-byte
//            descriptor; Read: the data)
// All numbers little-endian. Requests:
//   Open  a=index b=InterfaceKind  reply status Ok + descriptor (8 bytes) and
//                            the serial number string (may be absent), or NoDevice
//   Write a=timeoutMs        payload = one bulk-out transfer; reply count = bytes accepted
//   Read  a=timeoutMs b=max  reply payload = one bulk-in transfer of at most b bytes
//   ControlTransfer a=requestType | request << 8 | value << 16
//                   b=index | length << 16   payload = the data of a host-to-device
//                            transfer; reply count = bytes moved, payload = the
//                            data of a device-to-host transfer
//   Control                  payload = one line of text, a verb and its arguments
//                            separated by blanks (the simulator's control command,
//                            no Open needed); reply status Ok (done) or Failed
//                            (refused), payload = a text for the user
#pragma once
#include <cstdint>

namespace tq482::platform::usb::sim {

enum class Op : uint8_t { Open = 1, Write = 2, Read = 3, Control = 4, ControlTransfer = 5 };

// Same values as IoStatus.
enum class WireStatus : uint8_t { Ok = 0, Failed = 1, Timeout = 2, NoDevice = 3 };

struct RequestHeader {
    uint8_t op;
    uint8_t pad[3];
    uint32_t a;
    uint32_t b;
    uint32_t length;
};
static_assert(sizeof(RequestHeader) == 16);

struct ReplyHeader {
    uint8_t status;
    uint8_t pad[3];
    uint32_t count;
    uint32_t length;
    uint32_t reserved;
};
static_assert(sizeof(ReplyHeader) == 16);

// Largest payload either side accepts in one frame.
inline constexpr uint32_t kMaxPayload = 64u * 1024 * 1024;
// Largest control line and control reply.
inline constexpr uint32_t kMaxControlText = 64u * 1024;

}  // namespace tq482::platform::usb::sim
