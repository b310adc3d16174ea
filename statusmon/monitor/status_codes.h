// The status report of the shared data file and what it means for the print
// queue: parsing the "Status" value into codes, and the code -> queue status
// table.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tq482::statusmon {

inline constexpr size_t kMaxStatusCodes = 48;
inline constexpr size_t kMaxStatusChars = 259;  // longer values are cut here
inline constexpr int kCodeCancelJob = 117;
inline constexpr int kCodeRestartJob = 118;
inline constexpr int kCodeDropped = 112;

// Splits a status report into codes. Items each end with '|'; a last item
// without its bar is ignored. "StoreName" and the item after it (a name) are
// not codes; code 112 is dropped; items that are not a decimal number
// (0..65535, blanks around allowed) are skipped. At most 48 codes are kept.
std::vector<int> GetErrCode(std::string_view status);

struct CodeRow {
    std::vector<int> codes;  // single codes; ranges written out by the table
    uint32_t status;         // PRINTER_STATUS_* bits (0: none, clears the status)
};
// The table as data, one row per queue status.
const std::vector<CodeRow>& QueueStatusRows();
// The queue status a code asks for; empty for codes that leave the queue as it is.
std::optional<uint32_t> QueueStatusForCode(int code);

}  // namespace tq482::statusmon
