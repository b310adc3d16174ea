#include "scanner/transport/driver_lock.h"

#include <cstdlib>

#include "platform/shmlock/shared_lock.h"
#include "scanner/transport/cobalt_trace.h"

namespace tq482::scanner {

namespace {
std::atomic<DriverLock*> gProcessLock{nullptr};
}

DriverLock* DriverLock::Existing() { return gProcessLock.load(); }

DriverLock& DriverLock::Process() {
    // Never destroyed: the library's unload hook may still need it after the
    // static destructors ran. Only the attach count is given back at exit.
    static DriverLock* lock = [] {
        auto* l = new DriverLock;
        gProcessLock = l;
        return l;
    }();
    static struct Detach {
        ~Detach() { lock->Detach(); }
    } detach;
    return *lock;
}

void DriverLock::Detach() {
    if (lock_ && attached_) lock_->AddAttachCount(-1);
    attached_ = false;
}

namespace {

// There is one device for the whole machine: with the default state root the
// lock (and the job flag beside it) lives in the machine's lock folder, which
// the scanner group shares, so programs of different users never interleave
// their commands. A state root named in TQ482_ROOT (tests, demos) keeps a
// lock of its own; so does a user who cannot use the shared folder.
std::unique_ptr<platform::SharedLock> OpenDriverLock() {
    constexpr const char* kName = "mfp_driver_kix";
    const char* root = std::getenv("TQ482_ROOT");
    if (!root || !*root) {
        if (auto shared = platform::SharedLock::OpenIn(TQ482_MACHINE_LOCK_DIR, kName)) return shared;
        CobaltTrace("driver lock: %s cannot be used, the lock is this user's own\n", TQ482_MACHINE_LOCK_DIR);
    }
    return platform::SharedLock::Open(kName);
}

}  // namespace

DriverLock::DriverLock() : lock_(OpenDriverLock()) {
    if (lock_) lock_->AddAttachCount(1);
    attached_ = lock_ != nullptr;
}

DriverLock::~DriverLock() { Detach(); }

uint32_t DriverLock::Get(const char* name) {
    CobaltTrace("GetSYSControl(%s)\n", name);
    if (lock_ && lock_->JobFlag()) return kDriverBusy;
    if (!lock_) return kDriverLockUnusable;
    switch (lock_->Lock(waitMs_)) {
        case platform::SharedLock::Wait::Acquired:
            holder_ = std::this_thread::get_id();
            ++depth_;
            return 0;
        default:
            CobaltTrace("GetSYSControl(%s): wait failed\n", name);
            return kDriverBusy;
    }
}

bool DriverLock::HeldByThisThread() const { return depth_ > 0 && holder_.load() == std::this_thread::get_id(); }

bool DriverLock::Release(const char* name) {
    CobaltTrace("ReleaseSYSControl(%s)\n", name);
    if (!lock_ || !HeldByThisThread()) return false;
    if (--depth_ == 0) holder_ = std::thread::id{};
    return lock_->Unlock();
}

bool DriverLock::SharedJobFlag() { return lock_ && lock_->JobFlag(); }

void DriverLock::SetSharedJobFlag(bool on) {
    if (!lock_) return;
    if (on)
        lock_->SetJobFlag();
    else
        lock_->ClearJobFlag();
}

uint32_t GetSYSControl(const char* name) { return DriverLock::Process().Get(name); }
bool ReleaseSYSControl(const char* name) { return DriverLock::Process().Release(name); }

}  // namespace tq482::scanner
