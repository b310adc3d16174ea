// A named lock shared by every process of the suite, with a small block of
// shared counters next to it. Backed by a memory-mapped file in the run folder
// (Locate(Location::RunDir)), so each state root has its own set of locks.
//
// The lock is a robust, process-shared, recursive mutex: a process that dies
// holding it does not block the others (the next waiter acquires it), and the
// thread that holds it may take it again. Unlock must come from the thread that
// locked it.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace tq482::platform {

class SharedLock {
public:
    // Opens the lock called name (letters, digits, '_' and '-'), creating it
    // when it does not exist yet; concurrent first opens are safe. Returns null
    // when the run folder or the mapping cannot be made.
    static std::unique_ptr<SharedLock> Open(const std::string& name);
    // The same lock in a folder shared by several users (a machine-wide lock
    // folder). The folder must be a directory (not a link) owned by root or
    // by this user and not writable by everyone; the lock file there is
    // created with mode 0660, so the folder's group (a setgid folder gives it
    // to the file) shares it, and a link in its place is refused. Null when
    // any of this does not hold or the file cannot be opened.
    static std::unique_ptr<SharedLock> OpenIn(const std::filesystem::path& folder, const std::string& name);

    ~SharedLock();
    SharedLock(const SharedLock&) = delete;
    SharedLock& operator=(const SharedLock&) = delete;

    enum class Wait { Acquired, TimedOut, Failed };
    // Waits up to timeoutMs for the lock. A lock left behind by a dead owner
    // counts as acquired.
    Wait Lock(uint32_t timeoutMs);
    // Releases one level of the calling thread's hold; false when it holds none.
    bool Unlock();

    // The shared attach count: adds delta (interlocked) and returns the new value.
    int32_t AddAttachCount(int32_t delta);

    // The shared job flag. It records the process that set it; a flag whose
    // process no longer exists reads as clear (and is cleared). Only the
    // process that set it clears it: ClearJobFlag is false (and changes
    // nothing) for any other.
    bool JobFlag();
    void SetJobFlag();
    bool ClearJobFlag();

    struct Block;  // the shared layout (implementation detail)

private:
    explicit SharedLock(Block* block) : block_(block) {}
    static std::unique_ptr<SharedLock> Map(int fd);
    Block* block_;
};

}  // namespace tq482::platform
