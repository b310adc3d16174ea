// The simulators' control channel: the verb table, the socket round trip
// through a simulator's server, and the tq482-simctl tool's exit codes.
#include <gtest/gtest.h>

#include "platform/locations/locations.h"
#include "platform/process/process.h"
#include "platform/usb/sim_control.h"
#include "sim/control/control.h"
#include "sim/scanner/sim_server.h"

namespace tq482::sim {
namespace {

using platform::usb::sim::ControlOutcome;
using platform::usb::sim::SendControl;

ControlVerbs MakeVerbs(int& refills) {
    ControlVerbs verbs("test device");
    verbs.Add("refill", "refill", 0, 0, [&](const auto&) {
        ++refills;
        return ControlResult{true, "paper refilled"};
    });
    verbs.Add("state", "state CODE [NOTE]", 1, 2,
              [](const auto& args) { return ControlResult{args[0] == "41000", "state " + args[0]}; });
    return verbs;
}

TEST(ControlVerbsTest, DispatchesByVerbAndRefusesWhatItDoesNotKnow) {
    int refills = 0;
    ControlVerbs verbs = MakeVerbs(refills);
    struct Case {
        const char* line;
        bool ok;
        const char* textPart;
    } cases[] = {
        {"refill", true, "paper refilled"},
        {"  state \t41000  ", true, "state 41000"},
        {"state 12345", false, "state 12345"},  // the action's own refusal
        {"state", false, "usage: state CODE [NOTE]"},
        {"state 1 2 3", false, "usage: state CODE [NOTE]"},
        {"refill now", false, "usage: refill"},
        {"press scan", false, "has no verb 'press'"},
        {"", false, "empty control line"},
        {"help", true, "state CODE [NOTE]"},
    };
    for (const auto& c : cases) {
        ControlResult r = verbs.Dispatch(c.line);
        EXPECT_EQ(r.ok, c.ok) << c.line;
        EXPECT_NE(r.text.find(c.textPart), std::string::npos) << c.line << " -> " << r.text;
    }
    EXPECT_EQ(refills, 1);
}

TEST(ControlChannelTest, LinesReachTheSimulatorsHandlerThroughItsSocket) {
    SimScanner scanner;
    SimServer server(scanner, (platform::Locate(platform::Location::RunDir) / "control.sock").string());
    ASSERT_TRUE(server.ok()) << server.error();

    auto r = SendControl(server.path(), "press scan");
    EXPECT_EQ(r.outcome, ControlOutcome::Refused);
    EXPECT_NE(r.text.find("'press' refused"), std::string::npos) << r.text;

    int refills = 0;
    ControlVerbs verbs = MakeVerbs(refills);
    server.SetControlHandler(verbs.Handler());
    r = SendControl(server.path(), "refill");
    EXPECT_EQ(r.outcome, ControlOutcome::Done);
    EXPECT_EQ(r.text, "paper refilled");
    EXPECT_EQ(refills, 1);
    EXPECT_EQ(SendControl(server.path(), "state 1").outcome, ControlOutcome::Refused);
    // A line break would let one argument smuggle in a second line.
    EXPECT_EQ(SendControl(server.path(), "refill\nrefill").outcome, ControlOutcome::Unreachable);
    EXPECT_EQ(refills, 1);

    EXPECT_EQ(SendControl(server.path() + ".missing", "refill").outcome, ControlOutcome::Unreachable);
}

TEST(ControlChannelTest, ToolExitStatusTellsDoneRefusedAndUsage) {
    SimScanner scanner;
    SimServer server(scanner, (platform::Locate(platform::Location::RunDir) / "tool.sock").string());
    ASSERT_TRUE(server.ok()) << server.error();
    int refills = 0;
    ControlVerbs verbs = MakeVerbs(refills);
    server.SetControlHandler(verbs.Handler());

    struct Case {
        std::vector<std::string> args;
        int exit;
    } cases[] = {
        {{server.path(), "refill"}, 0},
        {{server.path(), "state", "41000"}, 0},
        {{server.path(), "jam"}, 1},
        {{server.path() + ".missing", "refill"}, 1},
        {{server.path()}, 2},
        {{server.path(), "state", "4 1"}, 2},
        {{"--help"}, 0},
    };
    platform::ProcessOptions quiet;
    quiet.nullOutput = true;
    for (const auto& c : cases) {
        auto res = platform::RunProcess(SIMCTL_PROGRAM_PATH, c.args, 30000, quiet);
        ASSERT_EQ(res.end, platform::ProcessEnd::Ended);
        EXPECT_EQ(res.exitCode, c.exit) << c.args.back();
    }
    EXPECT_EQ(refills, 1);
}

}  // namespace
}  // namespace tq482::sim
