// Running the suite's programs from tests: a tool run to its end with its
// output captured, and a simulator process serving a socket (started, asked
// through its control channel until it answers, ended with SIGTERM).
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/usb/sim_control.h"

extern char** environ;

namespace tq482::test {

struct ToolRun {
    int rc = -1;  // exit status; -1 when it did not start or was killed
    std::string out, err;
};

inline std::string Slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Runs args[0] with args to its end; standard output and error go through
// files in `scratch`.
inline ToolRun RunTool(std::vector<std::string> args, const std::filesystem::path& scratch) {
    const std::string out = (scratch / "tool.out").string(), err = (scratch / "tool.err").string();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ToolRun r;
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&fa);
    r.out = Slurp(out);
    r.err = Slurp(err);
    return r;
}

// A simulator program serving `socket`; ended when the object goes.
class SimProcess {
public:
    SimProcess() = default;
    ~SimProcess() { Stop(); }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // Starts args (program first, its --socket among them) and waits until
    // the control channel answers; false when it never does.
    bool Start(std::vector<std::string> args, const std::string& socket) {
        socket_ = socket;
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
        for (int i = 0; i < 1000; ++i) {
            if (Control("help").outcome != platform::usb::sim::ControlOutcome::Unreachable) return true;
            ::usleep(10000);
        }
        return false;
    }
    void Stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }
    platform::usb::sim::ControlReply Control(const std::string& line) {
        return platform::usb::sim::SendControl(socket_, line, 10000);
    }

private:
    std::string socket_;
    pid_t pid_ = 0;
};

}  // namespace tq482::test
