/*
 * Finds and opens this model's printer interface on a USB bus. Each bus index is opened as a
 * printer interface, and its IEEE 1284 device ID is read with a control request. A device counts
 * as ours when the ID contains "MDL:TQ482;". DiscoverDevices turns matches, plus an optional
 * simulator, into URIs and info strings that DiscoveryLine formats. OpenUriDevice scans the bus
 * again to find the interface a parsed URI names.
 */
#include "tools/backend/device_uri.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/usb/printer_requests.h"

namespace tq482::backend {
namespace {

constexpr const char* kScheme = "tq482://";

bool IsOurs(const std::string& deviceId) { return deviceId.find("MDL:TQ482;") != std::string::npos; }

}  // namespace

std::string ReadDeviceId(platform::usb::BulkPipe& pipe) {
    uint8_t buf[platform::usb::kMaxDeviceIdBytes];
    platform::usb::ControlSetup setup = platform::usb::kGetDeviceId;
    // The high byte of the request's index field carries the interface number.
    setup.index = static_cast<uint16_t>(pipe.InterfaceNumber() << 8);
    auto r = pipe.Control(setup, buf, sizeof buf, 2000);
    if (!r.ok() || r.count < 2) return {};
    // The reply starts with a big-endian length that counts its own two bytes. For example, 00 0C
    // gives 12 and a 10-byte ID.
    size_t len = static_cast<size_t>(buf[0] << 8 | buf[1]);
    // The length is clamped to the bytes actually received, so a length that claims more data
    // cannot read past them.
    len = std::min(len, r.count);
    if (len < 2) return {};
    return std::string(reinterpret_cast<const char*>(buf) + 2, len - 2);
}

std::vector<FoundDevice> DiscoverDevices(platform::usb::Bus& usb, const std::string& simSocket) {
    std::vector<FoundDevice> found;
    // Every index is tried: a device this user may not open leaves a gap.
    for (int i = 0; i <= platform::usb::kMaxDeviceIndex; ++i) {
        auto pipe = usb.OpenInterface(i, platform::usb::InterfaceKind::Printer);
        // An index that does not open is skipped, and the scan goes on.
        if (!pipe) continue;
        std::string id = ReadDeviceId(*pipe);
        if (!IsOurs(id)) continue;
        std::string serial = pipe->SerialNumber();
        found.push_back({std::string(kScheme) + "usb/" + platform::EscapeUriPath(serial), id, "TQ482 USB" + (serial.empty() ? "" : " " + serial)});
    }
    if (!simSocket.empty()) {
        auto bus = platform::usb::MakeSimBus(simSocket);
        // Only index 0 of the simulator bus is tried. Its escaped socket path is appended right
        // after "sim".
        if (auto pipe = bus->OpenInterface(0, platform::usb::InterfaceKind::Printer)) {
            std::string id = ReadDeviceId(*pipe);
            if (IsOurs(id)) found.push_back({std::string(kScheme) + "sim" + platform::EscapeUriPath(simSocket), id, "TQ482 simulator " + simSocket});
        }
    }
    return found;
}

std::string DiscoveryLine(const FoundDevice& d) {
    // Wraps a field in double quotes and backslash-escapes any quote or backslash inside it.
    auto quoted = [](std::string s) {
        std::string out = "\"";
        for (char c : s) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        return out + "\"";
    };
    // The make and model is fixed, and the last field, the location, is always empty.
    return "direct " + d.uri + " " + quoted("Pellwood TQ482") + " " + quoted(d.info) + " " + quoted(d.deviceId) +
           " " + quoted("");
}

std::unique_ptr<platform::usb::BulkPipe> OpenUriDevice(platform::usb::Bus& bus, const DeviceUri& uri, int* index) {
    for (int i = 0; i <= platform::usb::kMaxDeviceIndex; ++i) {
        auto pipe = bus.OpenInterface(i, platform::usb::InterfaceKind::Printer);
        if (!pipe) continue;
        // A simulator URI matches the first interface that opens. A USB URI without a serial
        // matches the first device that is ours; one with a serial needs an exact serial match.
        const bool match = uri.kind == DeviceUri::Kind::Simulator ||
                           (uri.serial.empty() ? IsOurs(ReadDeviceId(*pipe)) : pipe->SerialNumber() == uri.serial);
        if (match) {
            // The caller may pass a null index pointer when it does not need the index.
            if (index) *index = i;
            return pipe;
        }
    }
    return nullptr;
}

}  // namespace tq482::backend
