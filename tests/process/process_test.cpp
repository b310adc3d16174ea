#include "platform/process/process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace tq482::platform {
namespace {

// The shell here is only a convenient program to run; the arguments still
// reach it as one vector.
ProcessResult Sh(const std::string& script, std::vector<std::string> extra = {},
                 const ProcessOptions& options = {}) {
    std::vector<std::string> args{"-c", script, "sh"};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunProcess("/bin/sh", args, 10000, options);
}

TEST(Process, ExitCodesComeBack) {
    const std::pair<const char*, int> table[] = {{"/bin/true", 0}, {"/bin/false", 1}, {"true", 0}};
    for (auto [program, code] : table) {
        ProcessResult r = RunProcess(program, {}, kWaitForever);
        EXPECT_EQ(r.end, ProcessEnd::Ended) << program;
        EXPECT_EQ(r.exitCode, code) << program;
    }
    EXPECT_EQ(Sh("exit 7").exitCode, 7);
    EXPECT_EQ(Sh("kill -TERM $$").exitCode, 128 + SIGTERM);
}

TEST(Process, ArgumentsArriveUnchangedWithoutAShell) {
    const std::string tricky[] = {"a b", "$(touch /nonexistent)", "x;y|z", "*", "", "\"q\" 'r'"};
    for (const std::string& arg : tricky)
        EXPECT_EQ(Sh("[ \"$1\" = \"$2\" ] && [ $# -eq 2 ]", {arg, arg}).exitCode, 0) << arg;
}

TEST(Process, MissingOrUnrunnableProgramsFailToStart) {
    ProcessResult r = RunProcess("/nonexistent/TQ482ASM", {}, 1000);
    EXPECT_EQ(r.end, ProcessEnd::FailedToStart);
    EXPECT_EQ(r.error, ENOENT);
    EXPECT_EQ(RunProcess("tq482-no-such-program", {}, 1000).end, ProcessEnd::FailedToStart);

    std::filesystem::path plain = std::filesystem::path(std::getenv("TQ482_ROOT")) / "not-executable";
    std::filesystem::create_directories(plain.parent_path());
    { FILE* f = fopen(plain.c_str(), "w"); fclose(f); }
    std::filesystem::permissions(plain, std::filesystem::perms::owner_read);
    r = RunProcess(plain, {}, 1000);
    EXPECT_EQ(r.end, ProcessEnd::FailedToStart);
    EXPECT_NE(r.error, 0);
}

TEST(Process, TimedOutProgramKeepsRunningUntilKilled) {
    Process p;
    ASSERT_TRUE(p.Start("/bin/sleep", {"30"}));
    EXPECT_EQ(p.Wait(20).end, ProcessEnd::TimedOut);
    EXPECT_EQ(p.Wait(0).end, ProcessEnd::TimedOut);
    ASSERT_TRUE(p.Kill());
    ProcessResult r = p.Wait(kWaitForever);
    EXPECT_EQ(r.end, ProcessEnd::Ended);
    EXPECT_EQ(r.exitCode, 128 + SIGKILL);
    EXPECT_EQ(p.Wait(0).exitCode, 128 + SIGKILL);  // the result stays
    EXPECT_FALSE(p.Kill());
}

TEST(Process, DroppingTheHandleLeavesTheProgramRunning) {
    pid_t pid;
    {
        Process p;
        ASSERT_TRUE(p.Start("/bin/sleep", {"30"}));
        EXPECT_EQ(p.Wait(0).end, ProcessEnd::TimedOut);
        Process moved = std::move(p);
        EXPECT_FALSE(p.started());
        ASSERT_TRUE(moved.started());
        pid = moved.pid();
        ASSERT_GT(pid, 0);
    }
    EXPECT_EQ(kill(pid, 0), 0) << "still running after the handle is gone";
    kill(pid, SIGKILL);
}

TEST(Process, ChildGetsOnlyWhatItShould) {
    // A descriptor the caller forgot to mark close-on-exec does not leak.
    int leaked = open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 3);
    EXPECT_EQ(Sh("[ ! -e /proc/self/fd/$1 ]", {std::to_string(leaked)}).exitCode, 0);
    close(leaked);

    // Standard input is empty, the working folder is the one asked for.
    EXPECT_EQ(Sh("if read line; then exit 1; fi").exitCode, 0);
    ProcessOptions inRoot;
    inRoot.workingDir = "/";
    EXPECT_EQ(Sh("[ \"$(pwd)\" = / ]", {}, inRoot).exitCode, 0);

    // Standard output into a pipe the caller reads; only the pipe's write end
    // the caller keeps holds it open afterwards.
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    ProcessOptions piped;
    piped.stdoutFd = fds[1];
    EXPECT_EQ(Sh("echo page", {}, piped).exitCode, 0);
    close(fds[1]);
    char got[16] = {};
    EXPECT_EQ(read(fds[0], got, sizeof got), 5);
    EXPECT_STREQ(got, "page\n");
    close(fds[0]);

    // A signal the caller ignores is back to its default in the child.
    signal(SIGUSR1, SIG_IGN);
    EXPECT_EQ(Sh("kill -USR1 $$").exitCode, 128 + SIGUSR1);
    signal(SIGUSR1, SIG_DFL);
}

TEST(Process, OwnProgramPath) {
    std::filesystem::path self = CurrentProgramPath();
    EXPECT_TRUE(self.is_absolute());
    EXPECT_EQ(self.filename(), "test_process");
}

}  // namespace
}  // namespace tq482::platform
