/*
 * Checks how the value of TQ482_DEVICE is turned into a device choice. An empty value means USB, a
 * value starting with the exact lowercase prefix sim: names a simulator socket, and anything else
 * is refused with an error text. One test runs a table of values through ParseDeviceSelection
 * directly. A second test goes through SelectedDevice reading the real environment and puts back
 * any earlier value at the end.
 */
#include "platform/device/device_select.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tq482::platform {
namespace {

TEST(DeviceSelect, ValuesTable) {
    struct Case {
        std::string value;
        DeviceKind kind;
        std::string socketOrErrorPart;
    };
    const Case table[] = {
        {"", DeviceKind::Usb, ""},
        {"sim:/run/tq482/scanner.sock", DeviceKind::Simulator, "/run/tq482/scanner.sock"},
        {"sim:relative.sock", DeviceKind::Simulator, "relative.sock"},
        {"sim:/with space/s", DeviceKind::Simulator, "/with space/s"},
        {"sim:/" + std::string(106, 'x'), DeviceKind::Simulator, "/" + std::string(106, 'x')},
        {"sim:/" + std::string(107, 'x'), DeviceKind::Invalid, "longer than 107 bytes"},
        {"sim:", DeviceKind::Invalid, "socket path is missing"},
        {"usb", DeviceKind::Invalid, "TQ482_DEVICE=\"usb\" is not understood"},
        {"SIM:/x", DeviceKind::Invalid, "not understood"},
        {" sim:/x", DeviceKind::Invalid, "not understood"},
        {"/run/x.sock", DeviceKind::Invalid, "use sim:/path/to/socket"},
    };
    for (const Case& c : table) {
        DeviceSelection s = ParseDeviceSelection(c.value);
        EXPECT_EQ(s.kind, c.kind) << c.value;
        if (c.kind == DeviceKind::Simulator) {
            EXPECT_EQ(s.socketPath, c.socketOrErrorPart);
        } else if (c.kind == DeviceKind::Invalid) {
            // Only a fragment of the error text is matched, so its remaining wording can change; a
            // refused value must also leave the socket path empty.
            EXPECT_NE(s.error.find(c.socketOrErrorPart), std::string::npos) << s.error;
            EXPECT_TRUE(s.socketPath.empty());
        }
    }
}

TEST(DeviceSelect, ReadsTheEnvironment) {
    const char* old = std::getenv("TQ482_DEVICE");
    // The old value is copied before setenv, because the pointer getenv returned may not stay
    // valid once the variable changes.
    std::string saved = old ? old : "";
    setenv("TQ482_DEVICE", "sim:/tmp/x.sock", 1);
    EXPECT_EQ(SelectedDevice().socketPath, "/tmp/x.sock");
    unsetenv("TQ482_DEVICE");
    EXPECT_EQ(SelectedDevice().kind, DeviceKind::Usb);
    if (old) setenv("TQ482_DEVICE", saved.c_str(), 1);
}

}  // namespace
}  // namespace tq482::platform
