// The trace's log file: "debug.log" in the suite's log folder. Opened per
// line for appending, without following a link and only as a regular file,
// so nobody can point it at another file; new files are private (0600).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/trace/trace.h"
#include "common/trace/trace_internal.h"
#include "platform/locations/locations.h"

void Dbg_AppendToLogFile(const std::string& line) {
    const std::filesystem::path folder = tq482::platform::Locate(tq482::platform::Location::LogDir);
    if (folder.empty()) return;
    const std::filesystem::path file = folder / kDebugLogFileName;
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return;
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // One write per line: appends of concurrent writers do not mix.
        std::string text = line + "\r\n";
        ssize_t n;
        while ((n = write(fd, text.data(), text.size())) < 0 && errno == EINTR) {
        }
    }
    close(fd);
}
