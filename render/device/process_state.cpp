// Process-wide values of the render module and the context memory pool.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "common/misc/misc.h"
#include "common/trace/trace.h"
#include "platform/ini/profile.h"
#include "render/device/device.h"

// A single instance, built on the first call.
DriverProcessState& Drv_Process() {
    static DriverProcessState state;
    return state;
}

namespace {

// Each of the three job-paper functions takes this lock around the map.
std::mutex gJobPaperLock;
// Holds one paper size per printer handle; saving again for the same handle overwrites the old
// value.
std::map<HANDLE, int16_t>& JobPapers() {
    static std::map<HANDLE, int16_t> papers;
    return papers;
}

// The pool of test-tool mode: kPoolSlots contexts in one block, with the
// owning thread of each (0 = free).
constexpr int kPoolSlots = 32;
PDEV* gPool = nullptr;
std::atomic<uint64_t> gPoolOwner[kPoolSlots];

// Threads are numbered from 1 on their first call, so 0 can mark a free pool slot.
uint64_t ThreadNumber() {
    static std::atomic<uint64_t> next{1};
    thread_local uint64_t mine = next++;
    return mine;
}

// The record comes back zero-filled, as the pool path gives it.
PDEV* PlainAlloc() {
    auto* pdev = static_cast<PDEV*>(std::calloc(1, sizeof(PDEV)));
    if (pdev) Dbg_Msg(1, "Got PDEV memory");
    return pdev;
}

}  // namespace

void Drv_ModuleInit() {
    Dbg_Init(kModuleDrv);
    Drv_Process().testToolMode = MISC_IsDTM();
}

void Drv_SaveJobPaper(HANDLE printer, int16_t paperSize) {
    std::lock_guard g(gJobPaperLock);
    JobPapers()[printer] = paperSize;
}

void Drv_ClearJobPaper(HANDLE printer) {
    std::lock_guard g(gJobPaperLock);
    JobPapers().erase(printer);
}

bool Drv_JobPaper(HANDLE printer, int16_t* paperSize) {
    std::lock_guard g(gJobPaperLock);
    auto it = JobPapers().find(printer);
    if (it == JobPapers().end()) return false;
    *paperSize = it->second;
    return true;
}

int Drv_DebugInt(const char* key, int defaultValue) {
    std::filesystem::path file;
    if (!MISC_GetPathName(&file, unsigned{kPathShared} | kPathFileSharedData)) return defaultValue;
    return tq482::platform::GetProfileInt(file, "Debug", key, defaultValue);
}

const char* Drv_UiModuleName() { return TQ482_MODEL_F ? "libtq482fui.so" : "libtq482aui.so"; }

// A second call keeps the existing block and returns true; only a first call clears the owners.
bool Enable_InitCachedMem() {
    if (gPool) return true;
    gPool = static_cast<PDEV*>(std::calloc(kPoolSlots, sizeof(PDEV)));
    for (auto& owner : gPoolOwner) owner.store(0);
    return gPool != nullptr;
}

void Enable_ReleaseCachedMem() {
    std::free(gPool);
    gPool = nullptr;
}

// Outside test-tool mode, or without a pool, this is plain calloc. Otherwise it claims the first
// slot whose owner can be moved from 0 to this thread's number, then zeroes that slot. With all 32
// taken it falls back to plain allocation.
PDEV* Enable_GetCachedMem() {
    DBG_SCOPE(1, "Enable_GetCachedMem");
    if (!Drv_Process().testToolMode || !gPool) return PlainAlloc();
    // Always a free slot: a thread may hold several contexts at once, and
    // handing it back a slot it already owns would give two contexts one record.
    const uint64_t me = ThreadNumber();
    for (int i = 0; i < kPoolSlots; ++i) {
        uint64_t expected = 0;
        if (gPoolOwner[i].compare_exchange_strong(expected, me)) {
            std::memset(&gPool[i], 0, sizeof(PDEV));
            Dbg_Msg(1, "Got new one cache memory at index [%d]", i);
            return &gPool[i];
        }
    }
    Dbg_Msg(3, "Got cache memory fail!");
    return PlainAlloc();
}

// A null pointer is ignored. An address inside the block is a slot: base + 3 * sizeof(PDEV) gives
// index 3, which is zeroed before its owner is cleared. Any other address is freed.
void Enable_FreeCachedMem(PDEV* pdev) {
    DBG_SCOPE(1, "Enable_FreeCachedMem");
    if (!pdev) return;
    const auto at = reinterpret_cast<uintptr_t>(pdev), base = reinterpret_cast<uintptr_t>(gPool);
    if (gPool && at >= base && at < base + kPoolSlots * sizeof(PDEV)) {
        const auto i = (at - base) / sizeof(PDEV);
        std::memset(pdev, 0, sizeof(PDEV));
        gPoolOwner[i].store(0);
        return;
    }
    std::free(pdev);
    Dbg_Msg(1, "free PDEV memory");
}
