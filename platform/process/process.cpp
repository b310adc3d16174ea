/*
 * Starts child programs with posix_spawn and waits for them. Start records the child's pid and,
 * where the kernel offers it, a process descriptor. Wait checks the child with non-blocking
 * waitpid and sleeps between checks, on the descriptor when there is one and with growing naps
 * otherwise. Once reaped, the result is cached so later Wait calls return it. Destroying or
 * overwriting a Process whose child was never reaped hands that child to a detached thread that
 * waits for it.
 */
#include "platform/process/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <thread>

extern char** environ;

namespace tq482::platform {
namespace {

// Gives -1 with ENOSYS when the syscall number is not defined at build time; Wait then falls back
// to timed naps.
int PidFdOpen(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

uint64_t NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Monotonic, so a clock change cannot move a deadline: 2 s and 5,000,000 ns give 2005.
    return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

int ExitCode(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child ended by SIGKILL (9) reports 137. A stopped child, neither exited nor signalled,
    // gives -1.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Spawn settings released on every path.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

Process::~Process() { Release(); }

void Process::Release() {
    if (pidfd_ >= 0) close(pidfd_);
    pidfd_ = -1;
    if (pid_ > 0 && !reaped_) {
        // Still running: let it go on, and collect its end so it leaves no zombie.
        std::thread([pid = pid_] {
            int status;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }
    pid_ = -1;
}

// Members start at their defaults, so the Release inside the assignment finds nothing to release.
Process::Process(Process&& other) noexcept { *this = std::move(other); }

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        Release();
        pid_ = other.pid_;
        pidfd_ = other.pidfd_;
        error_ = other.error_;
        reaped_ = other.reaped_;
        result_ = other.result_;
        // The source gives up the pid and descriptor, so its destructor neither closes them nor
        // starts a reaper.
        other.pid_ = -1;
        other.pidfd_ = -1;
    }
    return *this;
}

bool Process::Start(const std::filesystem::path& program, const std::vector<std::string>& args,
                    const ProcessOptions& options) {
    // pid_ stays set after the child is reaped, so one Process starts at most one child.
    if (pid_ > 0) {
        error_ = EBUSY;
        return false;
    }
    std::string path = program.string();
    std::vector<char*> argv;
    argv.push_back(path.data());
    // posix_spawn takes non-const char pointers; the copies keep them valid until the spawn
    // returns.
    std::vector<std::string> copies(args);
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);

    SpawnSetup s;
    if (options.nullStdin) posix_spawn_file_actions_addopen(&s.actions, 0, "/dev/null", O_RDONLY, 0);
    if (options.nullOutput) {
        posix_spawn_file_actions_addopen(&s.actions, 1, "/dev/null", O_WRONLY, 0);
        // File actions run in order: standard output opens /dev/null, then standard error
        // duplicates it. A stdoutFd added next replaces standard output only.
        posix_spawn_file_actions_adddup2(&s.actions, 1, 2);
    }
    if (options.stdoutFd >= 0) posix_spawn_file_actions_adddup2(&s.actions, options.stdoutFd, 1);
    if (!options.workingDir.empty())
        posix_spawn_file_actions_addchdir_np(&s.actions, options.workingDir.c_str());
    // This runs after the dup2 actions, so every descriptor from 3 up is closed, stdoutFd's own
    // number included, once it has been copied to 1.
    posix_spawn_file_actions_addclosefrom_np(&s.actions, 3);
    // The child starts with no blocked signals and default handlers, whatever
    // the caller has set up for itself.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&s.attr, &none);
    posix_spawnattr_setsigdefault(&s.attr, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options.newSession) flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&s.attr, flags);

    pid_t pid = -1;
    bool search = path.find('/') == std::string::npos;
    int rc = search ? posix_spawnp(&pid, path.c_str(), &s.actions, &s.attr, argv.data(), environ)
                    : posix_spawn(&pid, path.c_str(), &s.actions, &s.attr, argv.data(), environ);
    // posix_spawn returns the error number rather than setting errno.
    if (rc != 0) {
        error_ = rc;
        return false;
    }
    pid_ = pid;
    // A failed PidFdOpen leaves -1, which only changes how Wait sleeps.
    pidfd_ = PidFdOpen(pid);
    error_ = 0;
    reaped_ = false;
    return true;
}

ProcessResult Process::Wait(uint32_t timeoutMs) {
    if (pid_ <= 0) {
        ProcessResult r;
        r.error = error_ ? error_ : ECHILD;
        return r;
    }
    if (reaped_) return result_;
    const uint64_t deadline = NowMs() + timeoutMs;
    uint32_t step = 1;
    for (;;) {
        int status = 0;
        pid_t got = waitpid(pid_, &status, WNOHANG);
        if (got == pid_) {
            reaped_ = true;
            result_ = {ProcessEnd::Ended, ExitCode(status), 0};
            return result_;
        }
        if (got < 0 && errno != EINTR) {
            reaped_ = true;
            // Any waitpid error other than EINTR ends the wait for good, with exit code -1 and
            // that errno.
            result_ = {ProcessEnd::Ended, -1, errno};
            return result_;
        }
        uint64_t now = NowMs();
        // A timed-out wait leaves the child unreaped, so Wait can be called again.
        if (timeoutMs != kWaitForever && now >= deadline) return {ProcessEnd::TimedOut, -1, 0};
        int wait = timeoutMs == kWaitForever ? -1 : int(std::min<uint64_t>(deadline - now, INT_MAX));
        if (pidfd_ >= 0) {
            pollfd p{pidfd_, POLLIN, 0};
            poll(&p, 1, wait);
        } else {
            // No process descriptors: poll the child's state with a growing step.
            if (wait >= 0) step = std::min<uint32_t>(step, uint32_t(wait));
            timespec ts{0, long(step) * 1000000L};
            nanosleep(&ts, nullptr);
            step = std::min<uint32_t>(step * 2, 50);
        }
    }
}

bool Process::Kill() {
    if (pid_ <= 0 || reaped_) return false;
    // After a successful kill, Wait collects the end as exit code 137.
    return kill(pid_, SIGKILL) == 0;
}

ProcessResult RunProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                         uint32_t timeoutMs, const ProcessOptions& options) {
    Process p;
    if (!p.Start(program, args, options)) {
        ProcessResult r;
        r.error = p.error();
        return r;
    }
    // On time-out, p's destructor leaves the program running and reaps it in the background.
    return p.Wait(timeoutMs);
}

std::filesystem::path CurrentProgramPath() {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : p;
}

}  // namespace tq482::platform
