#include "platform/shmlock/shared_lock.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <fstream>
#include <sstream>

#include "platform/locations/locations.h"

namespace tq482::platform {

struct SharedLock::Block {
    uint32_t magic;
    pthread_mutex_t mutex;
    std::atomic<int32_t> attachCount;
    std::atomic<int32_t> jobPid;        // 0 = no job
    std::atomic<uint64_t> jobStartTime;  // start time of jobPid, tells a reused pid apart
};

namespace {

constexpr uint32_t kMagic = 0x4C4B3431;  // "LK41", bumped when Block changes
static_assert(std::atomic<int32_t>::is_always_lock_free && std::atomic<uint64_t>::is_always_lock_free);

bool ValidName(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')) return false;
    return true;
}

// Start time of a process in clock ticks since boot; 0 when unknown.
uint64_t ProcessStartTime(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string f;
    // Fields after the command: state is field 3; starttime is field 22.
    for (int i = 3; i <= 22 && (fields >> f); ++i)
        if (i == 22) return std::stoull(f);
    return 0;
}

bool ProcessAlive(pid_t pid, uint64_t startTime) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
    const uint64_t now = ProcessStartTime(pid);
    return startTime == 0 || now == 0 || now == startTime;
}

bool InitMutex(pthread_mutex_t* m) {
    pthread_mutexattr_t a;
    if (pthread_mutexattr_init(&a) != 0) return false;
    bool ok = pthread_mutexattr_setpshared(&a, PTHREAD_PROCESS_SHARED) == 0 &&
              pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST) == 0 &&
              pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE) == 0 && pthread_mutex_init(m, &a) == 0;
    pthread_mutexattr_destroy(&a);
    return ok;
}

}  // namespace

std::unique_ptr<SharedLock> SharedLock::Open(const std::string& name) {
    if (!ValidName(name)) return nullptr;
    const auto dir = Locate(Location::RunDir);
    if (dir.empty()) return nullptr;
    const std::string path = (dir / (name + ".lock")).string();
    return Map(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
}

std::unique_ptr<SharedLock> SharedLock::OpenIn(const std::filesystem::path& folder, const std::string& name) {
    if (!ValidName(name)) return nullptr;
    struct stat dir{};
    if (::lstat(folder.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode) || (dir.st_mode & S_IWOTH) ||
        (dir.st_uid != 0 && dir.st_uid != ::geteuid()))
        return nullptr;
    const std::string path = (folder / (name + ".lock")).string();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0660);
    if (fd < 0) return nullptr;
    struct stat file{};
    if (::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    // The umask may have taken the group's access away; the creator gives it back.
    if (file.st_uid == ::geteuid() && (file.st_mode & 0777) != 0660) ::fchmod(fd, 0660);
    return Map(fd);
}

// Maps the block of an open lock file (and closes the descriptor).
std::unique_ptr<SharedLock> SharedLock::Map(int fd) {
    if (fd < 0) return nullptr;
    // The file lock makes creation and first initialisation one step for all
    // processes; it is dropped automatically if this process dies meanwhile.
    if (::flock(fd, LOCK_EX) != 0) {
        ::close(fd);
        return nullptr;
    }
    Block* block = nullptr;
    struct stat st{};
    bool ok = ::fstat(fd, &st) == 0 && (st.st_size >= static_cast<off_t>(sizeof(Block)) ||
                                        ::ftruncate(fd, sizeof(Block)) == 0);
    if (ok) {
        void* p = ::mmap(nullptr, sizeof(Block), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ok = p != MAP_FAILED;
        if (ok) block = static_cast<Block*>(p);
    }
    if (ok && block->magic != kMagic) {
        // A fresh (zero-filled) file, or one from an older layout.
        ok = InitMutex(&block->mutex);
        new (&block->attachCount) std::atomic<int32_t>(0);
        new (&block->jobPid) std::atomic<int32_t>(0);
        new (&block->jobStartTime) std::atomic<uint64_t>(0);
        if (ok) block->magic = kMagic;
    }
    ::flock(fd, LOCK_UN);
    ::close(fd);
    if (!ok) {
        if (block) ::munmap(block, sizeof(Block));
        return nullptr;
    }
    return std::unique_ptr<SharedLock>(new SharedLock(block));
}

// The mapping stays until the process ends: the kernel can mark a held robust
// mutex as "owner died" only while it is still mapped when the holder exits.
SharedLock::~SharedLock() = default;

SharedLock::Wait SharedLock::Lock(uint32_t timeoutMs) {
    timespec deadline{};
    ::clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    int r = pthread_mutex_clocklock(&block_->mutex, CLOCK_MONOTONIC, &deadline);
    if (r == EOWNERDEAD) {
        pthread_mutex_consistent(&block_->mutex);
        return Wait::Acquired;
    }
    if (r == 0) return Wait::Acquired;
    return r == ETIMEDOUT ? Wait::TimedOut : Wait::Failed;
}

bool SharedLock::Unlock() { return pthread_mutex_unlock(&block_->mutex) == 0; }

int32_t SharedLock::AddAttachCount(int32_t delta) { return block_->attachCount.fetch_add(delta) + delta; }

bool SharedLock::JobFlag() {
    const int32_t pid = block_->jobPid.load();
    if (pid == 0) return false;
    if (ProcessAlive(pid, block_->jobStartTime.load())) return true;
    int32_t expected = pid;
    block_->jobPid.compare_exchange_strong(expected, 0);
    return false;
}

void SharedLock::SetJobFlag() {
    const pid_t self = ::getpid();
    block_->jobStartTime.store(ProcessStartTime(self));
    block_->jobPid.store(self);
}

bool SharedLock::ClearJobFlag() {
    int32_t self = ::getpid();
    return block_->jobPid.compare_exchange_strong(self, 0);
}

}  // namespace tq482::platform
