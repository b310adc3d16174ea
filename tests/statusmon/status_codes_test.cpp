// The status report's parsing and the code -> queue status table.
#include "statusmon/monitor/status_codes.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/spooler/printer_status.h"

namespace tq482::statusmon {
namespace {

TEST(StatusCodes, EveryListedCodeGivesItsQueueStatus) {
    struct Row {
        std::vector<int> codes;
        uint32_t status;
    };
    const Row rows[] = {
        {{1}, PRINTER_STATUS_USER_INTERVENTION},
        {{2, 3, 4, 6, 48, 256, 257, 258, 259, 271, 275, 276, 277}, PRINTER_STATUS_ERROR},
        {{5, 265, 266, 267, 268}, PRINTER_STATUS_DOOR_OPEN},
        {{7}, PRINTER_STATUS_NO_TONER},
        {{32, 269, 270}, PRINTER_STATUS_PAPER_OUT},
        {{33, 260, 261, 262, 263, 264}, PRINTER_STATUS_PAPER_JAM},
        {{34, 35, 282}, PRINTER_STATUS_MANUAL_FEED},
        {{126}, PRINTER_STATUS_OFFLINE},
        {{129, 131}, 0},
        {{130}, PRINTER_STATUS_WARMING_UP},
        {{132}, PRINTER_STATUS_PRINTING},
        {{135}, PRINTER_STATUS_TONER_LOW},
    };
    for (const auto& row : rows)
        for (int code : row.codes) EXPECT_EQ(QueueStatusForCode(code), row.status) << "code " << code;
    // Codes next to the listed ones, the job codes and 112 leave the queue alone.
    for (int code : {0, 8, 31, 36, 47, 112, 117, 118, 125, 128, 133, 134, 255, 272, 274, 278, 281, 283, 65535})
        EXPECT_EQ(QueueStatusForCode(code), std::nullopt) << "code " << code;
}

TEST(StatusCodes, ReportItemsBecomeCodes) {
    std::string fortyNine;
    std::vector<int> firstFortyEight;
    for (int i = 1; i <= 49; ++i) {
        fortyNine += std::to_string(i) + "|";
        if (i <= 48) firstFortyEight.push_back(i);
    }
    const struct {
        std::string status;
        std::vector<int> codes;
    } cases[] = {
        {"7|", {7}},
        {"117|5|", {117, 5}},
        {"112|", {}},
        {"StoreName|abc|32|", {32}},
        {"abc|32|", {32}},
        {"32|5", {32}},  // the last item has no bar
        {"", {}},
        {"|", {}},
        {" 33 |", {33}},
        {"StoreName|", {}},
        {"5|StoreName|6|7|", {5, 7}},  // the name may look like a code
        {"99999999999|-3|0x20|3.5|7|", {7}},
        {"65536|65535|", {65535}},
        {fortyNine, firstFortyEight},
        {std::string(257, ' ') + "7|", {7}},  // 259 characters
        {std::string(258, ' ') + "7|", {}},   // the bar is past the 259th
    };
    for (const auto& c : cases) EXPECT_EQ(GetErrCode(c.status), c.codes) << '"' << c.status << '"';
}

}  // namespace
}  // namespace tq482::statusmon
