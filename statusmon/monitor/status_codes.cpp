/*
 * Turns the language monitor's status report into numeric codes and maps a code to a print-queue
 * status. GetErrCode walks the bar-ended items and uses Trim and ParseCode on each one.
 * QueueStatusRows builds its table once, with Range and Join writing out code ranges.
 * QueueStatusForCode scans the rows in order and returns the status of the first row that holds
 * the code.
 */
#include "statusmon/monitor/status_codes.h"

#include <charconv>

#include "platform/spooler/printer_status.h"

namespace tq482::statusmon {
namespace {

std::vector<int> Range(int first, int last) {
    std::vector<int> codes;
    for (int c = first; c <= last; ++c) codes.push_back(c);
    return codes;
}

std::vector<int> Join(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::optional<int> ParseCode(std::string_view item) {
    item = Trim(item);
    int value = 0;
    const auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), value);
    // The whole trimmed item must be consumed and in range, so "12a", "-3" and "70000" are
    // refused.
    if (item.empty() || ec != std::errc() || end != item.data() + item.size() || value < 0 || value > 65535)
        return std::nullopt;
    return value;
}

}  // namespace

std::vector<int> GetErrCode(std::string_view status) {
    // Cutting at kMaxStatusChars first means a bar past that point ends no item.
    status = status.substr(0, kMaxStatusChars);
    std::vector<int> codes;
    bool skipName = false;
    size_t start = 0;
    // An item is taken only when a '|' follows it, so text after the last bar is never visited.
    // For example, "StoreName|Q1|32|112|5" gives {32}: Q1 is skipped as the name, 112 is dropped,
    // and "5" lacks its bar.
    for (size_t bar; codes.size() < kMaxStatusCodes && (bar = status.find('|', start)) != std::string_view::npos;
         start = bar + 1) {
        const std::string_view item = status.substr(start, bar - start);
        if (skipName) {
            skipName = false;
            continue;
        }
        if (Trim(item) == "StoreName") {
            skipName = true;
            continue;
        }
        const auto code = ParseCode(item);
        if (code && *code != kCodeDropped) codes.push_back(*code);
    }
    return codes;
}

const std::vector<CodeRow>& QueueStatusRows() {
    // This is built on first use. Codes 129 and 131 map to 0, which QueueStatusForCode returns as
    // a present value that clears the status. Codes in no row give an empty result instead.
    static const std::vector<CodeRow> rows = {
        {{1}, PRINTER_STATUS_USER_INTERVENTION},
        {Join({{2, 3, 4, 6, 48}, Range(256, 259), {271}, Range(275, 277)}), PRINTER_STATUS_ERROR},
        {Join({{5}, Range(265, 268)}), PRINTER_STATUS_DOOR_OPEN},
        {{7}, PRINTER_STATUS_NO_TONER},
        {{32, 269, 270}, PRINTER_STATUS_PAPER_OUT},
        {Join({{33}, Range(260, 264)}), PRINTER_STATUS_PAPER_JAM},
        {{34, 35, 282}, PRINTER_STATUS_MANUAL_FEED},
        {{126}, PRINTER_STATUS_OFFLINE},
        {{129, 131}, 0},
        {{130}, PRINTER_STATUS_WARMING_UP},
        {{132}, PRINTER_STATUS_PRINTING},
        {{135}, PRINTER_STATUS_TONER_LOW},
    };
    return rows;
}

std::optional<uint32_t> QueueStatusForCode(int code) {
    for (const auto& row : QueueStatusRows())
        for (int c : row.codes)
            if (c == code) return row.status;
    return std::nullopt;
}

}  // namespace tq482::statusmon
