// The two file primitives the profile writes are built on, for other code
// that rewrites shared files (so it takes the same lock as profile writes).
#pragma once
#include <filesystem>
#include <string_view>

namespace tq482::platform {

// Holds an exclusive advisory lock on "<folder>/.<name>.lock" (flock) for as
// long as it lives; blocks until the lock is free. Profile writes hold the
// same lock. The lock belongs to this object, so threads of one process
// exclude each other as well as other processes do. locked() is false when
// the lock file cannot be opened (missing folder, no permission).
class FileWriteLock {
public:
    explicit FileWriteLock(const std::filesystem::path& file);
    ~FileWriteLock();
    FileWriteLock(const FileWriteLock&) = delete;
    FileWriteLock& operator=(const FileWriteLock&) = delete;
    bool locked() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Replaces the file's contents with bytes: a temporary file in the same
// folder, flushed to disk, then renamed over the file, so readers see the
// old or the new contents and never a mix. An existing file keeps its
// permission bits; a new one gets 0666 less the umask. False (the old file
// untouched, no temporary left) on any failure.
bool ReplaceFileContents(const std::filesystem::path& file, std::string_view bytes);

}  // namespace tq482::platform
