// Starting other programs. A program is started from an argument vector
// (never through a shell, so no argument is ever re-split or expanded) and
// can be waited for with a time limit. Waiting is on real time: the wait is
// for another real process.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tq482::platform {

enum class ProcessEnd {
    Ended,          // the program ended; exitCode holds its status
    TimedOut,       // still running when the time limit ran out
    FailedToStart,  // could not be started; error holds the errno
};

struct ProcessResult {
    ProcessEnd end = ProcessEnd::FailedToStart;
    int exitCode = -1;  // exit status, or 128 + signal number when killed by one
    int error = 0;      // errno when it failed to start
};

struct ProcessOptions {
    bool nullStdin = true;             // standard input from /dev/null (a hidden program)
    bool nullOutput = false;           // standard output and error to /dev/null
    std::filesystem::path workingDir;  // empty: the caller's
    bool newSession = false;           // a session of its own (no controlling terminal, own signals)
    int stdoutFd = -1;                 // >= 0: standard output goes there (the write end of
                                       // a pipe the caller reads); the caller's copy stays open
};

inline constexpr uint32_t kWaitForever = UINT32_MAX;

// One started program. Destroying the object while the program runs leaves
// it running (it is reaped in the background when it ends).
class Process {
public:
    Process() = default;
    ~Process();
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Starts program with args (argv[0] is the program as given). A program
    // without '/' is looked up in PATH. Only standard input, output and error
    // are inherited; every other descriptor is closed in the child. Returns
    // false (error() tells why) when the program cannot be started.
    bool Start(const std::filesystem::path& program, const std::vector<std::string>& args,
               const ProcessOptions& options = {});
    int error() const { return error_; }
    bool started() const { return pid_ > 0; }
    int pid() const { return pid_; }  // -1 when not started

    // Waits up to timeoutMs (kWaitForever: no limit) for the end.
    ProcessResult Wait(uint32_t timeoutMs);
    // Ends the program at once (SIGKILL); Wait then reports Ended.
    bool Kill();

private:
    void Release();

    int pid_ = -1;
    int pidfd_ = -1;
    int error_ = 0;
    bool reaped_ = false;
    ProcessResult result_;
};

// Starts a program and waits up to timeoutMs for it; on time-out the
// program keeps running.
ProcessResult RunProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                         uint32_t timeoutMs, const ProcessOptions& options = {});

// Full path of the running program's executable; empty when unknown.
std::filesystem::path CurrentProgramPath();

}  // namespace tq482::platform
