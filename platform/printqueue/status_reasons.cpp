/*
 * Maps status bits onto IPP printer-state-reasons and a state message through one ordered table.
 * It also merges those reasons into a queue's existing list without disturbing reasons the table
 * does not own.
 */
#include <algorithm>

#include "platform/printqueue/print_queue.h"

namespace tq482::platform {

const std::vector<ReasonRow>& StatusReasonRows() {
    // Row order decides both outputs: PAPER_OUT with TONER_LOW gives the reasons
    // media-empty-error, toner-low-warning and the out-of-paper message.
    static const std::vector<ReasonRow> rows = {
        {PRINTER_STATUS_PAPER_OUT, "media-empty-error", "Out of paper: load paper and the job goes on."},
        {PRINTER_STATUS_PAPER_JAM, "media-jam-error", "Paper jam: clear the jam."},
        {PRINTER_STATUS_DOOR_OPEN, "door-open-error", "Cover open: close the cover."},
        {PRINTER_STATUS_NO_TONER, "toner-empty-error", "Out of toner: replace the toner cartridge."},
        {PRINTER_STATUS_MANUAL_FEED, "media-needed-warning",
         "Manual feed: load paper in the manual feeder, then continue the job (tq482asm continue)."},
        {PRINTER_STATUS_OFFLINE, "offline-report", "The printer is offline."},
        {PRINTER_STATUS_ERROR, "other-error", "The printer reports an error."},
        {PRINTER_STATUS_USER_INTERVENTION, "other-warning", "The printer needs attention."},
        {PRINTER_STATUS_TONER_LOW, "toner-low-warning", "Toner low."},
        {PRINTER_STATUS_WARMING_UP, nullptr, "Warming up."},
        {PRINTER_STATUS_PRINTING, nullptr, ""},
    };
    return rows;
}

std::vector<std::string> ReasonsForStatus(uint32_t bits) {
    std::vector<std::string> reasons;
    // Rows with a null keyword add nothing, so WARMING_UP alone gives an empty list.
    for (const auto& row : StatusReasonRows())
        if ((bits & row.bit) && row.reason) reasons.emplace_back(row.reason);
    return reasons;
}

std::string MessageForStatus(uint32_t bits) {
    for (const auto& row : StatusReasonRows())
        if (bits & row.bit) return row.message;
    return "";
}

std::vector<std::string> MergeReasons(const std::vector<std::string>& current, uint32_t bits) {
    std::vector<std::string> merged;
    for (const auto& reason : current) {
        const bool owned = reason == "none" || std::any_of(StatusReasonRows().begin(), StatusReasonRows().end(),
                                                            [&](const ReasonRow& r) { return r.reason && reason == r.reason; });
        // Owned reasons and "none" are dropped and the rest deduplicated: current
        // {"paused","media-jam-error","paused"} with PAPER_OUT becomes
        // {"paused","media-empty-error"}.
        if (!owned && std::find(merged.begin(), merged.end(), reason) == merged.end()) merged.push_back(reason);
    }
    for (auto& reason : ReasonsForStatus(bits)) merged.push_back(std::move(reason));
    // The result is never empty: bits 0 with no foreign reasons give {"none"}.
    if (merged.empty()) merged.emplace_back("none");
    return merged;
}

}  // namespace tq482::platform
