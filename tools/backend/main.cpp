// tq482: the print system's backend for the TQ482 printer. It loads the
// language monitor (libtq482alm.so), opens the printer port through it and
// sends the job: the printer data stream from the file named on the command
// line, or from standard input. Called without arguments it lists the
// devices it finds.
//
//   DEVICE_URI=tq482://usb/SERIAL | tq482://sim/SOCKET
//   tq482 job-id user title copies options [file]
//
// Progress and device states go to standard error as "STATE:", "INFO:",
// "ERROR:" and "DEBUG:" lines. A SIGTERM (the job was cancelled) stops the
// sending; the language monitor then completes the cut job on the printer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/misc/misc.h"
#include "langmon/monitor/langmon_api.h"
#include "platform/device/device_select.h"
#include "platform/module/module.h"
#include "platform/portmon/portmon.h"
#include "platform/process/process.h"
#include "platform/text/utf.h"
#include "tools/backend/device_uri.h"
#include "tools/backend/job_status.h"

namespace {

namespace pm = tq482::platform;
namespace lm = tq482::langmon;
using tq482::backend::DeviceUri;

// The print system's backend exit codes.
enum Exit { kOk = 0, kFailed = 1, kRetry = 6 };

volatile std::sig_atomic_t gCancel = 0;
void OnTerm(int) { gCancel = 1; }

void Usage(FILE* out) {
    std::fputs(
        "Usage: tq482 job-id user title copies options [file]\n"
        "       tq482            (lists the TQ482 printers it finds)\n"
        "The print system's backend for the TQ482 printer: sends the printer data\n"
        "stream (the file, or standard input) through the language monitor to the\n"
        "device named by DEVICE_URI:\n"
        "  tq482://usb/SERIAL    the printer on USB with that serial number\n"
        "  tq482://usb           the first TQ482 on USB\n"
        "  tq482://sim/SOCKET    the printer simulator (tq482-printer-sim) at /SOCKET\n"
        "With a file, copies > 1 sends the job that many times.\n"
        "Environment: TQ482_LANGMON (path of libtq482alm.so), TQ482_BACKEND_WAIT\n"
        "(seconds to wait for the device to appear, default 60), PRINTER (queue name),\n"
        "TQ482_BACKEND_ROOT (state root of the backend; as root under the print server\n"
        "it is $CUPS_STATEDIR/tq482, else TQ482_ROOT).\n"
        "Exit status: 0 sent (or cancelled), 1 failed, 6 the device was not there\n"
        "or went away (try again later).\n",
        out);
}

// The language monitor module: TQ482_LANGMON, beside this program, in the
// installed library folder, or in the build tree.
pm::ModuleHandle LoadLanguageMonitor(std::string& tried) {
    std::vector<std::string> candidates;
    if (const char* env = std::getenv("TQ482_LANGMON"); env && *env) {
        candidates.push_back(env);
    } else {
        const std::filesystem::path self = pm::CurrentProgramPath();
        if (!self.empty()) candidates.push_back((self.parent_path() / "libtq482alm.so").string());
        candidates.push_back(TQ482_INSTALL_LANGMON);
        candidates.push_back(TQ482_BUILD_LANGMON);
    }
    for (const std::string& c : candidates) {
        if (::access(c.c_str(), R_OK) != 0) continue;
        if (pm::ModuleHandle m = pm::LoadModule(c)) return m;
    }
    for (const std::string& c : candidates) tried += " " + c;
    return nullptr;
}

// Run as root by the print server, the backend keeps its state (the shared
// data file it and the status monitor it starts hand the printer's status
// through) in a folder of its own: the filters run as the server's user, and
// a root process never follows a state folder another user owns.
// TQ482_BACKEND_ROOT overrides it; outside the print server TQ482_ROOT holds.
void ChooseStateRoot() {
    if (const char* own = std::getenv("TQ482_BACKEND_ROOT"); own && *own) {
        ::setenv("TQ482_ROOT", own, 1);
        return;
    }
    const char* serverState = std::getenv("CUPS_STATEDIR");
    if (::geteuid() != 0 || !serverState || !*serverState) return;
    const std::string root = std::string(serverState) + "/tq482";
    if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST)
        std::fprintf(stderr, "DEBUG: cannot make %s: %s\n", root.c_str(), std::strerror(errno));
    ::setenv("TQ482_ROOT", root.c_str(), 1);
}

int Discover() {
    auto usb = pm::usb::MakeLibusbBus();
    std::string sim;
    pm::DeviceSelection s = pm::SelectedDevice();
    if (s.kind == pm::DeviceKind::Simulator) sim = s.socketPath;
    for (const auto& d : tq482::backend::DiscoverDevices(*usb, sim))
        std::printf("%s\n", tq482::backend::DiscoveryLine(d).c_str());
    return kOk;
}

struct Job {
    const lm::LANGMONITOR* mon = nullptr;
    pm::HANDLE port = nullptr;
    std::u16string printer;
    std::u16string title;
    pm::DWORD jobId = 0;
    tq482::backend::JobStatusReporter* status = nullptr;
};

// Sends everything from fd as one document. Returns an exit code.
int SendDocument(Job& job, int fd) {
    pm::DOC_INFO_2 info;
    info.pDocName = job.title.c_str();
    info.JobId = job.jobId;
    if (!job.mon->pfnStartDocPort(job.port, job.printer.c_str(), job.jobId, 2, &info)) {
        std::fprintf(stderr, "ERROR: The printer port would not start the job (error %u)\n", job.mon->pfnGetLastError());
        return kRetry;
    }
    std::fprintf(stderr, "STATE: -connecting-to-device\nINFO: Sending data to the printer\n");
    std::vector<uint8_t> buf(64 * 1024);
    int result = kOk;
    long long total = 0;
    int failures = 0, idle = 0;
    bool more = true;
    while (more && !gCancel && result == kOk) {
        ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            std::fprintf(stderr, "ERROR: Cannot read the print data: %s\n", std::strerror(errno));
            result = kFailed;
            break;
        }
        if (n == 0) break;
        size_t at = 0;
        while (at < static_cast<size_t>(n) && !gCancel) {
            pm::DWORD written = 0;
            if (!job.mon->pfnWritePort(job.port, buf.data() + at, static_cast<pm::DWORD>(n - at), &written)) {
                if (++failures == 1)
                    std::fprintf(stderr, "STATE: +connecting-to-device\nINFO: The printer does not answer (error %u)\n",
                                 job.mon->pfnGetLastError());
                if (failures > 60) {
                    std::fprintf(stderr, "ERROR: The printer went away\n");
                    result = kRetry;
                    more = false;
                    break;
                }
                ::sleep(1);
                continue;
            }
            if (failures) std::fprintf(stderr, "STATE: -connecting-to-device\n");
            failures = 0;
            at += written;
            total += written;
            // While the printer keeps the job waiting, say why now and then.
            if (written == 0 && ++idle % 8 == 0) job.status->Poll();
            if (written) idle = 0;
        }
    }
    if (gCancel) std::fprintf(stderr, "INFO: Job cancelled; completing it on the printer\n");
    job.status->Poll();
    job.mon->pfnEndDocPort(job.port);
    job.status->Finish();
    std::fprintf(stderr, "DEBUG: %lld bytes sent\n", total);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        Usage(stdout);
        return kOk;
    }
    if (argc == 1) return Discover();
    if (argc < 6 || argc > 7) {
        Usage(stderr);
        return kFailed;
    }
    std::signal(SIGPIPE, SIG_IGN);
    ChooseStateRoot();
    struct sigaction sa {};
    sa.sa_handler = OnTerm;
    sigaction(SIGTERM, &sa, nullptr);

    const char* uriText = std::getenv("DEVICE_URI");
    if (!uriText || !*uriText) {
        std::fprintf(stderr, "ERROR: DEVICE_URI is not set\n");
        return kFailed;
    }
    DeviceUri uri;
    std::string error;
    if (!tq482::backend::ParseDeviceUri(uriText, uri, error)) {
        std::fprintf(stderr, "ERROR: %s\n", error.c_str());
        return kFailed;
    }
    int copies = std::atoi(argv[4]);
    if (copies < 1) copies = 1;
    const char* file = argc == 7 ? argv[6] : nullptr;
    int fd = 0;
    if (file) {
        fd = ::open(file, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            std::fprintf(stderr, "ERROR: %s: %s\n", file, std::strerror(errno));
            return kFailed;
        }
    } else {
        copies = 1;  // the stream on standard input can be read once
    }

    std::string tried;
    std::unique_ptr<pm::Module, void (*)(pm::ModuleHandle)> module(LoadLanguageMonitor(tried), pm::FreeModule);
    auto init = module ? reinterpret_cast<lm::InitializeMonitorExFn>(
                             pm::GetModuleSymbol(module.get(), "InitializeMonitorEx"))
                       : nullptr;
    lm::MONITOREX monitor;
    if (!init || !init(u"TQ482 Language Monitor", &monitor)) {
        std::fprintf(stderr, "ERROR: Cannot load the language monitor (tried%s)\n", tried.c_str());
        return kFailed;
    }

    std::shared_ptr<pm::usb::Bus> bus = uri.kind == DeviceUri::Kind::Simulator ? pm::usb::MakeSimBus(uri.socketPath)
                                                                               : pm::usb::MakeLibusbBus();
    const char* waitText = std::getenv("TQ482_BACKEND_WAIT");
    const int wait = waitText ? std::atoi(waitText) : 60;
    int index = -1;
    std::fprintf(stderr, "STATE: +connecting-to-device\n");
    for (int s = 0; !gCancel; ++s) {
        if (tq482::backend::OpenUriDevice(*bus, uri, &index)) break;
        if (s == 0) std::fprintf(stderr, "INFO: Waiting for the printer to appear (%s)\n", uriText);
        if (s >= wait) {
            std::fprintf(stderr, "ERROR: The printer %s is not there\n", uriText);
            return kRetry;
        }
        ::sleep(1);
    }
    if (gCancel) return kOk;
    auto portMonitor = pm::MakeUsbPortMonitor(bus, index);
    pm::HANDLE port = nullptr;
    // A USB port name, so the monitor meters the stream and reads the status.
    if (!monitor.Monitor.pfnOpenPortEx(u"USB001", portMonitor->Table(), &port)) {
        std::fprintf(stderr, "ERROR: Cannot open the printer port (error %u)\n", monitor.Monitor.pfnGetLastError());
        return kRetry;
    }

    std::filesystem::path shared;
    MISC_GetPathName(&shared, kPathShared | kPathFileSharedData);
    tq482::backend::JobStatusReporter status(shared, stderr);
    Job job;
    job.mon = &monitor.Monitor;
    job.port = port;
    const char* queue = std::getenv("PRINTER");
    job.printer = pm::Utf8ToUtf16(queue && *queue ? queue : "TQ482");
    job.title = pm::Utf8ToUtf16(argv[3]);
    job.jobId = static_cast<pm::DWORD>(std::strtoul(argv[1], nullptr, 10));
    job.status = &status;

    int result = kOk;
    for (int c = 0; c < copies && result == kOk && !gCancel; ++c) {
        if (c > 0 && ::lseek(fd, 0, SEEK_SET) != 0) {
            std::fprintf(stderr, "ERROR: %s: cannot read it again for the next copy\n", file);
            result = kFailed;
            break;
        }
        if (copies > 1) std::fprintf(stderr, "INFO: Copy %d of %d\n", c + 1, copies);
        result = SendDocument(job, fd);
    }
    monitor.Monitor.pfnClosePort(port);
    portMonitor.reset();
    if (file) ::close(fd);
    if (result == kOk) std::fprintf(stderr, gCancel ? "INFO: Job cancelled\n" : "INFO: Job sent\n");
    return result;
}
