// The device's 3-byte button reports: byte 0 is the report id; bytes 1 and 2
// are four 4-bit fields.
#pragma once
#include <cstdint>

namespace tq482::app {

struct ButtonReport {
    int request = 0;  // 1: the panel wants the application list block
    int command = 0;  // 0 button action, 2 list checksum wanted, 4 cancel
    int action = 0;   // with command 0: 1 open the scan dialog, 2 scan to `entry`
    int entry = 0;    // panel entry 0..15
};

inline ButtonReport DecodeButtonReport(const uint8_t report[3]) {
    return {report[1] >> 4, report[1] & 0x0F, report[2] >> 4, report[2] & 0x0F};
}

}  // namespace tq482::app
