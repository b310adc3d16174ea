// The simulators' control channel: the verb table, the socket round trip
// through a simulator's server, and the tq482-simctl tool's exit codes.
#include <gtest/gtest.h>

#include "platform/locations/locations.h"
#include "platform/process/process.h"
#include "platform/usb/sim_control.h"
#include "sim/control/control.h"
#include "platform/usb/usb.h"
#include "sim/scanner/fault_spec.h"
#include "sim/scanner/sim_server.h"
#include "sim/scanner/sim_verbs.h"

namespace tq482::sim {
namespace {

using platform::usb::sim::ControlOutcome;
using platform::usb::sim::SendControl;

// Builds a table with two verbs: "refill" takes no arguments and counts each run through the
// caller's counter (captured by reference, so the counter must outlive the table), and "state"
// takes one or two arguments and succeeds only when the first is 41000. The usage strings are also
// the texts that refusals and "help" are checked for.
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

// A line is split on spaces and tabs, so padding is ignored. An argument count outside the verb's
// range returns the usage text without running the action. An unknown verb and an empty line are
// refused, and "help" succeeds with the usage lines in its text.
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
    // Each result must match the expected flag and contain the expected fragment; on failure the
    // line and the full reply are printed.
    for (const auto& c : cases) {
        ControlResult r = verbs.Dispatch(c.line);
        EXPECT_EQ(r.ok, c.ok) << c.line;
        EXPECT_NE(r.text.find(c.textPart), std::string::npos) << c.line << " -> " << r.text;
    }
    // Only the bare "refill" ran the action; "refill now" was stopped by the argument count before
    // the action.
    EXPECT_EQ(refills, 1);
}

TEST(ControlChannelTest, LinesReachTheSimulatorsHandlerThroughItsSocket) {
    SimScanner scanner;
    SimServer server(scanner, (platform::Locate(platform::Location::RunDir) / "control.sock").string());
    ASSERT_TRUE(server.ok()) << server.error();

    // No handler is set yet, so the server refuses the line and names its verb in the reply.
    auto r = SendControl(server.path(), "press scan");
    EXPECT_EQ(r.outcome, ControlOutcome::Refused);
    EXPECT_NE(r.text.find("'press' refused"), std::string::npos) << r.text;

    int refills = 0;
    ControlVerbs verbs = MakeVerbs(refills);
    // From here on, lines reaching the socket go to the verb table.
    server.SetControlHandler(verbs.Handler());
    r = SendControl(server.path(), "refill");
    EXPECT_EQ(r.outcome, ControlOutcome::Done);
    EXPECT_EQ(r.text, "paper refilled");
    EXPECT_EQ(refills, 1);
    // "state 1" passes the argument count but the action refuses any code other than 41000, and
    // that refusal arrives as Refused.
    EXPECT_EQ(SendControl(server.path(), "state 1").outcome, ControlOutcome::Refused);
    // A line break would let one argument smuggle in a second line.
    EXPECT_EQ(SendControl(server.path(), "refill\nrefill").outcome, ControlOutcome::Unreachable);
    // The counter is unchanged, so neither half of the two-line request ran.
    EXPECT_EQ(refills, 1);

    // A socket path with nothing behind it gives Unreachable, not Refused.
    EXPECT_EQ(SendControl(server.path() + ".missing", "refill").outcome, ControlOutcome::Unreachable);
}

// The tool exits 0 when the line is done or for --help, 1 when it is refused or the socket cannot
// be reached, and 2 for a usage error such as a missing verb or an argument with a space in it ("4
// 1"). Only the first case reaches the refill action.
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
    // Output is discarded; each run is bounded by 30000 ms, and a run that does not end fails the
    // ASSERT.
    platform::ProcessOptions quiet;
    quiet.nullOutput = true;
    for (const auto& c : cases) {
        auto res = platform::RunProcess(SIMCTL_PROGRAM_PATH, c.args, 30000, quiet);
        ASSERT_EQ(res.end, platform::ProcessEnd::Ended);
        EXPECT_EQ(res.exitCode, c.exit) << c.args.back();
    }
    EXPECT_EQ(refills, 1);
}

// The named form "kind:op=..,type=..,nth=..,sense=K/A/Q" and the positional form
// "op:type:nth:kind:options" must give the same fields, and "*" gives -1 for the opcode or data
// type. For example, "0x28:0:2:check:sense=3/0x80/1" yields opcode 0x28, type 0, nth 2 and sense
// key 3.
TEST(FaultSpecTest, NamedAndPositionalFormsArmTheSameFault) {
    struct Case {
        const char* text;
        bool ok;
        Fault::Kind kind;
        int opcode, dataType, nth;
        uint8_t senseKey;
        uint32_t stallMs;
    } cases[] = {
        {"check:op=0x28,type=0,nth=2,sense=3/0x80/1", true, Fault::Kind::CheckCondition, 0x28, 0, 2, 3, 0},
        {"0x28:0:2:check:sense=3/0x80/1", true, Fault::Kind::CheckCondition, 0x28, 0, 2, 3, 0},
        {"*:*:0:stall:ms=250", true, Fault::Kind::Stall, -1, -1, 0, 0, 250},
        {"0x17:*:1:unplug", true, Fault::Kind::Unplug, 0x17, -1, 1, 0, 0},
        {"0x28:0:2", false, {}, 0, 0, 0, 0, 0},
        {"0x28:0:x:check", false, {}, 0, 0, 0, 0, 0},
        {"0x28:0:1:bogus", false, {}, 0, 0, 0, 0, 0},
        {"0x28:0:1:7:8:9", false, {}, 0, 0, 0, 0, 0},
        {"0x28:0:1:check:colour=1", false, {}, 0, 0, 0, 0, 0},
        {"stall:ms=-1", false, {}, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        Fault f;
        std::string error;
        // ASSERT ends the whole test at the first case whose success flag is wrong, because the
        // field checks that follow would mean nothing.
        ASSERT_EQ(ParseFault(c.text, f, error), c.ok) << c.text << ": " << error;
        if (!c.ok) {
            // Every refusal must come with an error text.
            EXPECT_FALSE(error.empty()) << c.text;
            continue;
        }
        EXPECT_EQ(f.kind, c.kind) << c.text;
        EXPECT_EQ(f.opcode, c.opcode) << c.text;
        EXPECT_EQ(f.dataType, c.dataType) << c.text;
        EXPECT_EQ(f.nth, c.nth) << c.text;
        EXPECT_EQ(f.senseKey, c.senseKey) << c.text;
        EXPECT_EQ(f.stallMs, c.stallMs) << c.text;
    }
}

// Faults injected into a running simulator from outside, through its socket.
TEST(ScannerControlTest, FaultsUnplugAndStallReachARunningSimulator) {
    SimScanner scanner;
    SimServer server(scanner, (platform::Locate(platform::Location::RunDir) / "faults.sock").string());
    ASSERT_TRUE(server.ok()) << server.error();
    ControlVerbs verbs("scanner simulator");
    // Adds the scanner verbs used below (fault, unplug, replug, stall, clear), each acting on this
    // scanner.
    AddScannerVerbs(verbs, scanner);
    server.SetControlHandler(verbs.Handler());
    std::vector<std::string> lines;
    // Each command the scanner handles becomes one transcript line, and the last one is checked at
    // the end.
    scanner.SetTranscriptSink([&](const CommandRecord& r) { lines.push_back(TranscriptLine(r)); });
    auto bus = platform::usb::MakeSimBus(server.path());
    // TEST UNIT READY on a fresh pipe: the status byte, -1 when none came.
    auto testUnitReady = [&] {
        // -2 means the device could not be opened, which is what an unplugged scanner gives.
        auto pipe = bus->Open(0);
        if (!pipe) return -2;
        const uint8_t tur[10] = {};
        uint8_t status = 0;
        // The read waits only 300 ms, so a command whose status is held gives -1 quickly.
        if (!pipe->Write(tur, sizeof tur, 1000).ok()) return -1;
        auto r = pipe->Read(&status, 1, 300);
        return r.ok() && r.count == 1 ? int{status} : -1;
    };
    auto control = [&](const std::string& line) { return SendControl(server.path(), line).outcome; };

    // The armed CHECK CONDITION hits the next TEST UNIT READY only; the following one gets good
    // status again.
    EXPECT_EQ(control("fault 0x00:*:1:check:sense=2/4/1"), ControlOutcome::Done);
    EXPECT_EQ(testUnitReady(), 0x02);  // CHECK CONDITION
    EXPECT_EQ(testUnitReady(), 0x00);
    // An unknown fault kind fails to parse and reaches the client as Refused.
    EXPECT_EQ(control("fault 0x00:*:1:bogus"), ControlOutcome::Refused);

    // While unplugged, Open fails. "replug" takes no argument, so "replug 200" is refused. After
    // replugging, the first command reports unit attention and the next is good.
    EXPECT_EQ(control("unplug"), ControlOutcome::Done);
    EXPECT_EQ(testUnitReady(), -2);
    EXPECT_EQ(control("replug 200"), ControlOutcome::Refused);
    EXPECT_EQ(control("replug"), ControlOutcome::Done);
    EXPECT_EQ(testUnitReady(), 0x02);  // the reset's unit attention
    EXPECT_EQ(testUnitReady(), 0x00);

    // The stalled command gets no status within the 300 ms read. After a second stall and "clear",
    // a command gets 0x00 again, and "stall soon" is refused because its argument is not a number.
    EXPECT_EQ(control("stall 0"), ControlOutcome::Done);
    EXPECT_EQ(testUnitReady(), -1);  // held until the next command
    EXPECT_EQ(control("stall 0"), ControlOutcome::Done);
    EXPECT_EQ(control("clear"), ControlOutcome::Done);
    EXPECT_EQ(testUnitReady(), 0x00);
    EXPECT_EQ(control("stall soon"), ControlOutcome::Refused);

    ASSERT_FALSE(lines.empty());
    // The last command logged is a TEST UNIT READY: ten zero command bytes, no data out, status
    // 00.
    EXPECT_EQ(lines.back(), "00 00 00 00 00 00 00 00 00 00 out 0 status 00");
}

}  // namespace
}  // namespace tq482::sim
