// The status reply: the validity rule, the code table, and replies that are
// short, unterminated or cut inside a code.
#include <gtest/gtest.h>

#include <string>

#include "langmon/status/status_reply.h"

namespace tq482::langmon {
namespace {

DeviceStatus Parse(const std::string& reply, JobState state = JOB_PAGE_WAIT) {
    return ParseStatusReply(reinterpret_cast<const uint8_t*>(reply.data()), reply.size(), state);
}

TEST(StatusReplyTest, ClassAndSubCodeFollowTheTable) {
    struct Case {
        std::string reply;
        uint16_t cls, sub;
    } cases[] = {
        {"@PJL INFO STATUS\r\nCODE=10001\r\n", 64, 131},
        {"@PJL INFO STATUS\r\nCODE=41000\r\n", 32, 0},
        {"@PJL INFO STATUS\r\nCODE=99998\r\n", 7, 128},
        {"@PJL INFO STATUS\r\nCODE=12345\r\n", 0xFFFF, 0},
        // The class is the last field's; the sub-code the last one set.
        {"@PJL INFO STATUS\r\nCODE=40122\r\nCODE=41000\r\n", 32, 128},
        {"@PJL INFO STATUS\r\nCODE=10023\r\nCODE=10001\r\n", 64, 131},
        {" @PJL CODE=30096", 34, 0},                      // '@' may be the second byte
        {"@PJL INFO STATUS\r\n", 0, 0},                   // no code field
        {"PJL INFO STATUS\r\nCODE=10001\r\n", 0, 0},      // no '@' in front
        {"@CODE=10", 0, 0},                               // 8 bytes: too short
        {"@PJL CODE", 0, 0},                              // 9 bytes
        {"@PJL INFO STATUS\r\nCODE=100", 0, 0},           // the code cut short
        {"@PJL INFO STATUS\r\nCODE=1x001\r\n", 0, 0},     // not five digits
        {"@PJL INFO STATUS CODE=41000 CODE=100", 32, 0},  // a later field cut short is ignored
    };
    for (const auto& c : cases) {
        DeviceStatus s = Parse(c.reply);
        EXPECT_EQ(s.statusClass, c.cls) << c.reply;
        EXPECT_EQ(s.subCode, c.sub) << c.reply;
    }
}

TEST(StatusReplyTest, OnlyTheFirst96BytesCountAndNoneBeyondIsRead) {
    // 96 bytes, no terminator, the last field cut by the 96-byte limit.
    std::string reply = "@PJL INFO STATUS\r\nCODE=41000\r\n";
    reply.resize(96 - 8, ' ');
    reply += "CODE=100";
    ASSERT_EQ(reply.size(), 96u);
    EXPECT_EQ(Parse(reply).statusClass, 32);
    // A longer buffer: the bytes past 96 are not looked at.
    std::string longer = reply + "01\r\n";
    EXPECT_EQ(Parse(longer).statusClass, 32);
    // An exact heap block with nothing after it (ASan watches the edge).
    std::vector<uint8_t> block(reply.begin(), reply.end());
    EXPECT_EQ(ParseStatusReply(block.data(), block.size(), JOB_PAGE_WAIT).statusClass, 32);
    EXPECT_EQ(ParseStatusReply(nullptr, 50, JOB_PAGE_WAIT).statusClass, 0);
}

TEST(StatusReplyTest, PrinterCancelCountsOutsideTheOpenedState) {
    const std::string reply = "@PJL INFO STATUS\r\nCODE=10007\r\n";
    DeviceStatus data = Parse(reply, JOB_PAGE_DATA);
    EXPECT_EQ(data.statusClass, 117);
    EXPECT_TRUE(data.printerCancel);
    DeviceStatus opened = Parse(reply, JOB_OPENED);
    EXPECT_EQ(opened.statusClass, 0);
    EXPECT_FALSE(opened.printerCancel);
}

}  // namespace
}  // namespace tq482::langmon
