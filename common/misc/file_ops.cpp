// Removing, renaming and copying files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>
#include <vector>

#include "common/misc/misc.h"
#include "common/misc/unique_fd.h"
#include "common/trace/trace.h"
#include "platform/clock/clock.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kRemoveRetryMs = 200;
constexpr uint32_t kRemoveLimitMs = 600;

// A missing file counts as removed, so removing a file that is not there succeeds at once.
bool RemoveOnce(const fs::path& file) { return unlink(file.c_str()) == 0 || errno == ENOENT; }

}  // namespace

int MISC_Remove(const fs::path& file) {
    DBG_SCOPE(1, "MISC_Remove");
    Dbg_Msg(1, "remove file %s", file.c_str());
    // A file another program still holds may become removable a moment later.
    for (uint32_t waited = 0; !RemoveOnce(file); waited += kRemoveRetryMs) {
        // Attempts happen at 0, 200, 400 and 600 ms of waiting: four tries with three sleeps
        // before giving up.
        if (waited >= kRemoveLimitMs) {
            Dbg_Msg(4, "remove file fail! (%s)", file.c_str());
            return 0;
        }
        tq482::platform::SleepMs(kRemoveRetryMs);
    }
    return 1;
}

int MISC_Rename(const fs::path& oldName, const fs::path& newName) {
    DBG_SCOPE(1, "MISC_Rename");
    // The removal's result is not checked; only the rename decides the return value.
    MISC_Remove(newName);
    Dbg_Msg(1, "do rename.");
    int rc = std::rename(oldName.c_str(), newName.c_str()) == 0 ? 1 : 0;
    Dbg_Msg(1, "rc = %d", rc);
    return rc;
}

int MISC_CopyFile(const fs::path& source, const fs::path& target) {
    DBG_SCOPE(1, "MISC_CopyFile");
    UniqueFd in(open(source.c_str(), O_RDONLY | O_CLOEXEC));
    // Opened for appending, so existing target bytes stay and the copy goes after them. The target
    // may be created even when the source cannot be opened.
    UniqueFd out(open(target.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666));
    if (in.get() < 0 || out.get() < 0) {
        Dbg_Msg(4, "open file fail! (%s -> %s)", source.c_str(), target.c_str());
        return kCopyOpenFailed;
    }
    struct stat st {};
    // A zero-length source is reported as an I/O failure, never as an empty copy.
    if (fstat(in.get(), &st) != 0 || st.st_size <= 0) {
        Dbg_Msg(4, "read file fail! (%s)", source.c_str());
        return kCopyIoFailed;
    }
    std::vector<char> block;
    try {
        // The buffer is the smaller of the file size and kCopyBlockBytes, e.g. a 100-byte file
        // uses a 100-byte buffer.
        block.resize(std::min<size_t>(static_cast<size_t>(st.st_size), kCopyBlockBytes));
    } catch (const std::bad_alloc&) {
        Dbg_Msg(4, "MEMALLOC fail!");
        return kCopyNoMemory;
    }
    for (off_t left = st.st_size; left > 0;) {
        // Only the size reported by fstat is copied. A read returning 0 before that many bytes
        // means the file shrank, and it counts as a failure.
        ssize_t got = read(in.get(), block.data(), std::min<size_t>(block.size(), static_cast<size_t>(left)));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            Dbg_Msg(4, "read file fail! (%s)", source.c_str());
            return kCopyIoFailed;
        }
        // Writes can be partial, so the loop continues from done until the whole block is out;
        // EINTR retries the same write.
        for (ssize_t done = 0; done < got;) {
            ssize_t put = write(out.get(), block.data() + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                Dbg_Msg(4, "write file fail! (%s)", target.c_str());
                return kCopyIoFailed;
            }
            done += put;
        }
        left -= got;
    }
    return kCopyOk;
}
