// The printer's status reply and what it means: up to 96 bytes of text read
// from the printer ("@PJL INFO STATUS", then "CODE=nnnnn" fields), turned
// into a status class and sub-code through the status code table.
#pragma once
#include <cstddef>
#include <cstdint>

#include "langmon/records/record_scanner.h"

namespace tq482::langmon {

inline constexpr size_t kStatusReplyMax = 96;
inline constexpr uint16_t kClassNone = 0;       // no usable status
inline constexpr uint16_t kClassReady = 64;     // the printer's working states (sub-code tells which)
inline constexpr uint16_t kClassAutoContinue = 35;
inline constexpr uint16_t kClassPrinterCancel = 117;
inline constexpr uint16_t kClassUnknown = 0xFFFF;
inline constexpr int kCodePrinterCancel = 10007;

struct StatusCodeRow {
    int code;
    uint16_t statusClass;
    int16_t subCode;  // -1: the sub-code is left as it is
};
// The code table (each row once); codes not in it are class kClassUnknown.
extern const StatusCodeRow kStatusCodeTable[];
extern const size_t kStatusCodeRows;

struct DeviceStatus {
    uint16_t statusClass = kClassNone;
    uint16_t subCode = 0;
    bool printerCancel = false;  // the printer cancelled the job (code 10007 outside JOB_OPENED)
};

// Reads a reply of `length` bytes (only the first 96 count). It counts only
// when byte 0 or 1 is '@' and it is at least 10 bytes long; each "CODE="
// must be followed by five digits inside the reply, else that field is
// ignored. The class is that of the last field; the sub-code the last one
// set by any field. Code 10007 is class 117 and the printer-cancel mark,
// except in JOB_OPENED, where it is ignored.
DeviceStatus ParseStatusReply(const uint8_t* reply, size_t length, JobState state);

}  // namespace tq482::langmon
