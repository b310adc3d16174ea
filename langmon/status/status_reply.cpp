/*
 * Turns a printer status reply into a status class and sub-code. The reply is copied into a
 * zero-filled buffer, and each CODE= field followed by five digits is looked up in the code table.
 * Later fields overwrite what earlier ones set.
 */
#include "langmon/status/status_reply.h"

#include <algorithm>
#include <cstring>

namespace tq482::langmon {

const StatusCodeRow kStatusCodeTable[] = {
    {10001, 64, 131}, {10003, 64, 130}, {10006, 64, 131}, {10051, 64, 132}, {12001, 2, -1},
    {30094, 35, -1},  {30096, 34, -1},  {32053, 64, 134}, {40000, 64, 133}, {40010, 6, -1},
    {40021, 5, -1},   {40022, 33, -1},  {40057, 1, -1},   {40089, 3, 129},  {40122, 3, 128},
    {41000, 32, -1},  {99998, 7, 128},
};
const size_t kStatusCodeRows = sizeof kStatusCodeTable / sizeof kStatusCodeTable[0];

DeviceStatus ParseStatusReply(const uint8_t* reply, size_t length, JobState state) {
    DeviceStatus s;
    // A private copy with room for a terminator, so no search runs past the reply.
    char text[kStatusReplyMax + 1] = {};
    // A null reply gives n = 0, so the default status is returned.
    const size_t n = reply ? std::min(length, kStatusReplyMax) : 0;
    if (n) std::memcpy(text, reply, n);
    if (n < 10 || (text[0] != '@' && text[1] != '@')) return s;
    static constexpr char kField[] = "CODE=";
    constexpr size_t kFieldLen = sizeof kField - 1;
    // The bound keeps all five digits inside the copied reply. For example, n = 20 lets i reach
    // 10, whose digits end at byte 19.
    for (size_t i = 0; i + kFieldLen + 5 <= n; ++i) {
        if (std::memcmp(text + i, kField, kFieldLen) != 0) continue;
        const char* digits = text + i + kFieldLen;
        int code = 0;
        bool ok = true;
        for (int d = 0; d < 5; ++d) {
            if (digits[d] < '0' || digits[d] > '9') ok = false;
            code = code * 10 + (digits[d] - '0');
        }
        if (!ok) continue;
        // Together with the loop's ++i, the scan resumes just after the fifth digit.
        i += kFieldLen + 4;
        if (code == kCodePrinterCancel) {
            // In JOB_OPENED the cancel code is skipped, so an earlier field's class stands.
            if (state == JOB_OPENED) continue;
            s.statusClass = kClassPrinterCancel;
            s.printerCancel = true;
            continue;
        }
        const StatusCodeRow* row = std::find_if(kStatusCodeTable, kStatusCodeTable + kStatusCodeRows,
                                                [&](const StatusCodeRow& r) { return r.code == code; });
        if (row == kStatusCodeTable + kStatusCodeRows) {
            s.statusClass = kClassUnknown;
            continue;
        }
        s.statusClass = row->statusClass;
        // A row with sub-code -1 keeps the sub-code an earlier field set. For example, 40089 then
        // 30094 gives class 35 with sub-code 129.
        if (row->subCode >= 0) s.subCode = static_cast<uint16_t>(row->subCode);
    }
    return s;
}

}  // namespace tq482::langmon
