/*
 * Provides the two primitives behind profile writes. FileWriteLock holds an flock on a hidden
 * ".<name>.lock" file beside the target. ReplaceFileContents writes a hidden ".<name>.XXXXXX"
 * sibling, syncs it and renames it over the target. Both sidecars sit in the target's own folder,
 * so the rename stays within one filesystem. Profile edits take the lock, read, and then replace
 * while still holding it.
 */
#include "platform/ini/atomic_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace tq482::platform {
namespace {

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = write(fd, bytes.data(), bytes.size());
        // EINTR is retried. A write of zero bytes counts as failure, so the loop cannot spin
        // without making progress.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(size_t(n));
    }
    return true;
}

mode_t NewFileMode() {
    // The process umask, read without changing it (threads may be creating
    // files at the same time).
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0) return 0666 & ~mode_t(std::strtoul(line.c_str() + 6, nullptr, 8));
    return 0644;
}

fs::path Sidecar(const fs::path& file, std::string_view suffix) {
    return file.parent_path() / ("." + file.filename().string() + std::string(suffix));
}

}  // namespace

FileWriteLock::FileWriteLock(const fs::path& file) {
    int fd = open(Sidecar(file, ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    int rc;
    // The lock attempt is retried after EINTR. On any other failure the descriptor is closed and
    // locked() stays false.
    while ((rc = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (rc == 0) fd_ = fd;
    else close(fd);
}

FileWriteLock::~FileWriteLock() {
    if (fd_ >= 0) close(fd_);  // releases the lock
}

bool ReplaceFileContents(const fs::path& file, std::string_view bytes) {
    struct stat st{};
    // Setuid, setgid and sticky bits are carried over along with the permission bits.
    mode_t mode = stat(file.c_str(), &st) == 0 ? (st.st_mode & 07777) : NewFileMode();
    std::string tmp = Sidecar(file, ".XXXXXX").string();
    int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    // fchmod is needed because mkostemp creates the file with mode 0600. fdatasync runs before the
    // rename, so the new contents are on disk before they replace the old ones.
    bool ok = fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && fdatasync(fd) == 0;
    // close runs even after an earlier step failed, so the descriptor is never leaked.
    ok = close(fd) == 0 && ok;
    if (ok && rename(tmp.c_str(), file.c_str()) == 0) return true;
    // On every failure path the temporary file is removed and the original file is left untouched.
    unlink(tmp.c_str());
    return false;
}

}  // namespace tq482::platform
