// tq482asm as a program: one instance per state root (also when two start at
// once or one was killed), uninstall ends it, the verbs and their exit codes.
// Waits are for another process and only bounded by a generous limit; no
// result depends on how long anything takes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "common/misc/misc.h"
#include "platform/ini/profile.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/window/window.h"
#include "statusmon/monitor/monitor_app.h"
#include "statusmon/monitor/registration.h"
#include "statusmon/monitor/shared_data.h"

namespace tq482::statusmon {
namespace {

using platform::Process;
using platform::ProcessEnd;

constexpr uint32_t kLimitMs = 60000;

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("TQ482_QUEUE", "stand-in", 1); }

    static bool Start(Process& p, const std::vector<std::string>& args) {
        platform::ProcessOptions options;
        options.nullOutput = true;
        return p.Start(TQ482ASM_PATH, args, options);
    }
    static int Run(const std::vector<std::string>& args) {
        Process p;
        if (!Start(p, args)) return -1;
        const auto r = p.Wait(kLimitMs);
        return r.end == ProcessEnd::Ended ? r.exitCode : -1;
    }
    // Waits until condition holds, watching p (false when p ends first or
    // the limit passes).
    static bool WaitFor(Process& p, const std::function<bool()>& condition) {
        for (uint32_t waited = 0; waited < kLimitMs; waited += 20) {
            if (condition()) return true;
            if (p.Wait(20).end == ProcessEnd::Ended) return condition();
        }
        return false;
    }
    static bool Running(Process& p) { return p.Wait(0).end == ProcessEnd::TimedOut; }
    static std::string RunValue() {
        platform::RegKey run;
        std::string value;
        if (platform::RegKey::Open(platform::RegRoot::LocalMachine, kRunKey, run) != platform::RegStatus::Ok ||
            run.GetString(kRunValue, value) != platform::RegStatus::Ok)
            return "";
        return value;
    }
};

TEST_F(ProgramTest, TwoStartsLeaveOneInstanceAndUninstallEndsIt) {
    Process a, b;
    ASSERT_TRUE(Start(a, {"JD4071"}));
    ASSERT_TRUE(Start(b, {"JD4071"}));
    // Whichever loses ends with 0 on its own.
    Process* loser = nullptr;
    for (uint32_t waited = 0; !loser && waited < kLimitMs; waited += 20) {
        if (a.Wait(10).end == ProcessEnd::Ended) loser = &a;
        else if (b.Wait(10).end == ProcessEnd::Ended) loser = &b;
    }
    ASSERT_TRUE(loser) << "one of two instances ends";
    EXPECT_EQ(loser->Wait(0).exitCode, 0);
    Process& winner = loser == &a ? b : a;
    ASSERT_TRUE(WaitFor(winner, [] { return platform::FindWindow(kWindowClass); }));
    EXPECT_TRUE(Running(winner));

    // install registers and, with an instance running, ends at once.
    EXPECT_EQ(Run({"install"}), 0);
    EXPECT_EQ(RunValue(), TQ482ASM_PATH);
    EXPECT_TRUE(Running(winner));

    EXPECT_EQ(Run({"uninstall"}), 1);
    const auto end = winner.Wait(kLimitMs);
    ASSERT_EQ(end.end, ProcessEnd::Ended);
    EXPECT_EQ(end.exitCode, 0);
    EXPECT_FALSE(platform::FindWindow(kWindowClass));
    EXPECT_EQ(RunValue(), "");
}

TEST_F(ProgramTest, KilledInstanceIsReplacedByTheNextStart) {
    Process first;
    ASSERT_TRUE(Start(first, {}));
    ASSERT_TRUE(WaitFor(first, [] { return platform::FindWindow(kWindowClass); }));
    ASSERT_TRUE(first.Kill());
    ASSERT_EQ(first.Wait(kLimitMs).end, ProcessEnd::Ended);
    EXPECT_FALSE(platform::FindWindow(kWindowClass));

    Process second;
    ASSERT_TRUE(Start(second, {"JD4071"}));
    ASSERT_TRUE(WaitFor(second, [] { return platform::FindWindow(kWindowClass); }));
    EXPECT_TRUE(Running(second));
    // The language monitor's close message ends it.
    ASSERT_TRUE(platform::PostMessage(kWindowClass, kMsgStop, 1126, 0));
    const auto end = second.Wait(kLimitMs);
    ASSERT_EQ(end.end, ProcessEnd::Ended);
    EXPECT_EQ(end.exitCode, 0);
}

TEST_F(ProgramTest, VerbsAndExitCodes) {
    const struct {
        std::vector<std::string> args;
        int exitCode;
    } cases[] = {
        {{"--help"}, 0},
        {{"uninstall"}, 1},           // nothing running: still 1
        {{"jd4071"}, 2},              // verbs are case-sensitive
        {{"Install"}, 2},
        {{"stop"}, 2},
        {{"continue"}, 1},            // no job in progress
        {{"continue", "a", "b"}, 2},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.args), c.exitCode) << (c.args.empty() ? "" : c.args[0]);
    EXPECT_FALSE(platform::FindWindow(kWindowClass));

    std::filesystem::path data;
    ASSERT_TRUE(MISC_GetPathName(&data, kPathShared | kPathFileSharedData));
    ASSERT_TRUE(platform::WriteProfileString(data, kSectionJob, "LMRun", "1"));
    ASSERT_TRUE(platform::WriteProfileString(data, kSectionJob, "JobID", "3"));
    ASSERT_TRUE(platform::WriteProfileString(data, kSectionPrinter, "PrinterName", "0054-0051-0000"));
    EXPECT_EQ(Run({"continue", "Other"}), 1);
    EXPECT_EQ(platform::GetProfileString(data, kSectionPrinter, "ContinuePrint", "unset"), "unset");
    EXPECT_EQ(Run({"continue", "TQ"}), 0);
    EXPECT_EQ(platform::GetProfileString(data, kSectionPrinter, "ContinuePrint", "?"), "1");
}

}  // namespace
}  // namespace tq482::statusmon
