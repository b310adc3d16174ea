/*
 * Stands between a host and a port monitor. OpenPortEx wraps the port monitor's table in a
 * PortEntry keyed by a fresh numeric handle, and every later call looks that entry up.
 * StartDocPort and EndDocPort pass one document slot (docOwner_, docCv_) between ports, so only
 * one document runs per monitor. On USB ports, writes are cut where the RecordScanner plans and
 * sent in pieces. While the job state has a poll interval, a write becomes a status poll whose
 * result drives the state machine and is handed to the status monitor through the shared data
 * profile and StatusLink. entriesMutex_ guards the handle map, docMutex_ guards document ownership
 * and stateMutex_ guards the job state and scanner.
 */
#include "langmon/monitor/monitor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/misc/misc.h"
#include "common/trace/trace.h"
#include "platform/clock/clock.h"
#include "platform/ini/profile.h"
#include "platform/text/utf.h"

namespace tq482::langmon {
namespace {

using platform::SetLastError;
namespace pm = platform;

// Sections of the shared data profile that the job and status hand-off below write.
constexpr const char* kSecJob = "Job Information";
constexpr const char* kSecPrinter = "Printer Information";

// WriteUsb sends a planned run in pieces of at most kPieceBytes, with 20 ms between pieces.
// CompleteCutJob writes zero filler in kFillerPiece chunks.
constexpr uint32_t kPieceBytes = 4096;
constexpr uint32_t kFillerPiece = 1024;
// Set as pacing_, these delay the next USB write: one after a failed or zero-byte piece, the other
// after a page setup ends in JOB_PAGE_DATA.
constexpr uint32_t kPacingAfterZeroWrite = 750;
constexpr uint32_t kPacingNextPage = 100;

// Fixed 32-byte records written raw to the port. Bytes past those listed are zero by aggregate
// initialization.
constexpr uint8_t kContinueRecord[32] = {0x0B, 0x04, 0x1E, 0xD3};
constexpr uint8_t kCancelRecord[32] = {0x0B, 0x04, 0x16, 0xDB};
constexpr uint8_t kEndOfDataBlock[32] = {0x1B, 0xFF, '-', '1', '2', '3', '4', '5', 'X'};
// sizeof counts the terminating NUL, so the writer passes sizeof - 1.
constexpr char kPjlEndOfJob[] = "\x1B%-12345X@PJL\r\n@PJL EOJ\r\n\x1B%-12345X";

// How a job state polls: interval (0 = no polling) and report threshold.
struct StateRow {
    JobState state;
    uint32_t pollInterval;
    uint32_t threshold;
};
// SetJobState copies the interval and threshold from the row matching the state. A zero interval
// means writes send data. A nonzero one turns each write into a poll step. For example, JOB_OPENED
// polls every 250 ms until a ready reply moves it to JOB_DATA.
constexpr StateRow kStateTable[] = {
    {JOB_IDLE, 0, 16},      {JOB_OPENED, 250, 8},   {JOB_DATA, 0, 4},       {JOB_PAGE_WAIT, 250, 4},
    {JOB_NEXT_PAGE_WAIT, 250, 4}, {JOB_PAGE_DATA, 0, 4}, {JOB_END_WAIT, 750, 4},
};

// Only for trace. It names the three states EvaluateAndReport treats as impossible while polling.
const char* StateName(JobState s) {
    switch (s) {
        case JOB_IDLE: return "JOB_IDLE";
        case JOB_DATA: return "JOB_DATA";
        case JOB_PAGE_DATA: return "JOB_PAGE_DATA";
        default: return "?";
    }
}

// "PrinterName": each UTF-16 unit as four upper-case hex digits and '-',
// then "0000".
std::string EncodePrinterName(const std::u16string& name) {
    std::string out;
    char buf[8];
    for (char16_t c : name) {
        // buf holds "FFFF-" plus its NUL. For example, u"P1" gives "0050-0031-0000".
        std::snprintf(buf, sizeof buf, "%04X-", static_cast<unsigned>(c));
        out += buf;
    }
    return out + "0000";
}

// The status item of the report: "32|", "7|128|", and for class 64 the sub-code alone.
std::string StatusItems(uint16_t cls, uint16_t sub) {
    if (cls == kClassReady) return std::to_string(sub) + "|";
    // A zero sub-code drops the second field, so class 7 with sub 0 gives "7|".
    if (sub) return std::to_string(cls) + "|" + std::to_string(sub) + "|";
    return std::to_string(cls) + "|";
}

// Only the name is folded to upper case, so the prefix must already be upper case. A name shorter
// than the prefix fails. For example, u"usb001" matches "USB".
bool NameStartsWith(const std::u16string& name, const char* prefix) {
    for (size_t i = 0; prefix[i]; ++i) {
        if (i >= name.size()) return false;
        char16_t c = name[i];
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
        if (c != static_cast<char16_t>(prefix[i])) return false;
    }
    return true;
}

// Folds ASCII letters only, so OpenPortEx treats "lpt1" and "LPT1" as the same port.
bool EqualsNoCase(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto up = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; };
        if (up(a[i]) != up(b[i])) return false;
    }
    return true;
}

}  // namespace

// When no path is given, WriteJobKeys resolves sharedData_ again on every StartDocPort.
LanguageMonitor::LanguageMonitor(std::unique_ptr<StatusLink> link, std::filesystem::path sharedData)
    : link_(std::move(link)), sharedData_(std::move(sharedData)), sharedDataGiven_(!sharedData_.empty()) {}

// Closes every port still in the map in the underlying port monitor. A document still running is
// not ended first.
LanguageMonitor::~LanguageMonitor() {
    std::lock_guard lock(entriesMutex_);
    for (auto& [h, e] : entries_)
        if (e->table.pfnClosePort) e->table.pfnClosePort(e->hPort);
}

// Returns a shared_ptr copy, so the entry stays alive even if ClosePort erases it from the map
// meanwhile. An entry whose tag differs from 0x4F4A counts as absent.
LanguageMonitor::EntryPtr LanguageMonitor::Lookup(HANDLE h) {
    std::lock_guard lock(entriesMutex_);
    auto it = entries_.find(reinterpret_cast<uintptr_t>(h));
    if (it == entries_.end() || it->second->tag != 0x4F4A) return nullptr;
    return it->second;
}

JobState LanguageMonitor::jobState() const {
    std::lock_guard lock(stateMutex_);
    return jobState_;
}
uint32_t LanguageMonitor::pollInterval() const {
    std::lock_guard lock(stateMutex_);
    return pollInterval_;
}
PortKind LanguageMonitor::portKind() const {
    std::lock_guard lock(stateMutex_);
    return kind_;
}
bool LanguageMonitor::printerCancelled() const {
    std::lock_guard lock(stateMutex_);
    return printerCancel_;
}

// Callers hold stateMutex_. A state with no table row keeps the previous interval and threshold.
// Entering either page wait clears the scanner's count of page data left.
void LanguageMonitor::SetJobState(JobState s) {
    jobState_ = s;
    for (const StateRow& r : kStateTable) {
        if (r.state != s) continue;
        pollInterval_ = r.pollInterval;
        reportThreshold_ = r.threshold;
    }
    if (s == JOB_PAGE_WAIT || s == JOB_NEXT_PAGE_WAIT) scanner_.ClearPageDataLeft();
    Dbg_Msg(3, "JobState = %d", static_cast<int>(s));
}

// --- ports ---

BOOL LanguageMonitor::OpenPortEx(const char16_t* portName, const PORTMONITOR* pm, HANDLE* handle) {
    // Open, start, write, end and close are required. Read and GetPrinterData are optional and are
    // checked at each use.
    if (!pm || !pm->pfnOpenPort || !pm->pfnStartDocPort || !pm->pfnWritePort || !pm->pfnEndDocPort ||
        !pm->pfnClosePort) {
        Dbg_Msg(4, "PjlMon: Invalid port monitors passed to OpenPortEx");
        SetLastError(pm::ERROR_INVALID_PRINT_MONITOR);
        return 0;
    }
    if (!portName || !handle) {
        SetLastError(pm::ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The duplicate check, the underlying OpenPort and the insertion share one hold of
    // entriesMutex_, so two opens of the same name cannot both succeed. When OpenPort fails, the
    // port monitor's own last error is left as it is.
    std::lock_guard lock(entriesMutex_);
    const std::u16string name(portName);
    for (auto& [h, e] : entries_) {
        if (EqualsNoCase(e->name, name)) {
            Dbg_Msg(4, "PjlMon: ERROR_BUSY");
            SetLastError(pm::ERROR_BUSY);
            return 0;
        }
    }
    auto e = std::make_shared<PortEntry>();
    e->name = name;
    if (!pm->pfnOpenPort(pm->hMonitor, portName, &e->hPort)) {
        Dbg_Msg(4, "PjlMon: OpenPort Failed");
        return 0;
    }
    // The table is copied into the entry, so the caller's PORTMONITOR need not outlive this call.
    e->table = *pm;
    const uintptr_t id = ++nextHandle_;  // never reused, so a closed handle stays invalid
    entries_[id] = e;
    *handle = reinterpret_cast<HANDLE>(id);
    return 1;
}

// Bit 1 marks a running document. The underlying ClosePort runs before the entry leaves the map.
BOOL LanguageMonitor::ClosePort(HANDLE port) {
    EntryPtr e = Lookup(port);
    if (!e) {
        SetLastError(pm::ERROR_INVALID_PARAMETER);
        return 0;
    }
    {
        std::lock_guard lock(docMutex_);
        if (e->bits & 1) {  // a document is running on it
            SetLastError(pm::ERROR_BUSY);
            return 0;
        }
    }
    e->table.pfnClosePort(e->hPort);
    std::lock_guard lock(entriesMutex_);
    e->tag = 0;
    entries_.erase(reinterpret_cast<uintptr_t>(port));
    return 1;
}

BOOL LanguageMonitor::ReadPort(HANDLE port, uint8_t* buffer, DWORD size, DWORD* read) {
    EntryPtr e = Lookup(port);
    if (!e || !e->table.pfnReadPort) {
        Dbg_Msg(4, "ReadPort ERROR_INVALID_PARAMETER");
        SetLastError(pm::ERROR_INVALID_PARAMETER);
        return 0;
    }
    return e->table.pfnReadPort(e->hPort, buffer, size, read);
}

// A control id of 0 is refused. Otherwise the call passes straight through.
BOOL LanguageMonitor::GetPrinterDataFromPort(HANDLE port, DWORD controlId, const char16_t* valueName, const void* in,
                                             DWORD inSize, void* out, DWORD outSize, DWORD* returned) {
    EntryPtr e = Lookup(port);
    if (!e || controlId == 0 || !e->table.pfnGetPrinterDataFromPort) {
        SetLastError(pm::ERROR_INVALID_PARAMETER);
        return 0;
    }
    return e->table.pfnGetPrinterDataFromPort(e->hPort, controlId, valueName, in, inSize, out, outSize, returned);
}

// --- documents ---

BOOL LanguageMonitor::StartDocPort(HANDLE port, const char16_t* printerName, DWORD jobId, DWORD level,
                                   const void* docInfo) {
    Dbg_Msg(1, "PJLMonStartFilwharf in, %u", jobId);
    EntryPtr e = Lookup(port);
    std::unique_lock doc(docMutex_);
    // docOwner_ covers all ports, so a second document on any port waits here. Validation comes
    // after the wait, so even a bad call can block until the running document ends.
    docCv_.wait(doc, [&] { return docOwner_ == nullptr; });
    auto refuse = [&](pm::DWORD error) {
        SetLastError(error);
        return 0;
    };
    if (!e || !docInfo || !printerName || !*printerName) return refuse(pm::ERROR_INVALID_PARAMETER);
    if (level != 2) return refuse(pm::ERROR_INVALID_LEVEL);
    if (e->bits & 1) return refuse(pm::ERROR_BUSY);
    // Ownership and bit 1 are set before unlocking, so EndDocPort and ClosePort see the document
    // as running while the underlying StartDocPort works. If that call fails, both are undone and
    // waiters are woken.
    docOwner_ = e.get();
    e->bits |= 1;
    doc.unlock();

    if (!e->table.pfnStartDocPort(e->hPort, printerName, jobId, 2, docInfo)) {
        Dbg_Msg(4, "PJLMonStartFilwharf - (pfnStartFilwharf) ERR %u", pm::GetLastError());
        std::lock_guard lock(docMutex_);
        e->bits &= ~1u;
        docOwner_ = nullptr;
        docCv_.notify_all();
        return 0;
    }

    {
        std::lock_guard lock(stateMutex_);
        // Only a Usb port goes through WriteUsb's splitting and polling. An Lpt port additionally
        // records write failures in bit 2.
        kind_ = NameStartsWith(e->name, "LPT") ? PortKind::Lpt
                : NameStartsWith(e->name, "USB") ? PortKind::Usb
                                                 : PortKind::Other;
        Dbg_Msg(3, "Through %s to printer, %s",
                kind_ == PortKind::Lpt ? "LPT_PORT" : kind_ == PortKind::Usb ? "USB_PORT" : "OTHER_PORT",
                platform::Utf16ToUtf8(e->name).c_str());
        scanner_ = RecordScanner();
        pageSetupsSeen_ = 0;
        pacing_ = 0;
        errWrite_ = 0;
        printerCancel_ = false;
        cancelCalls_ = 0;
        haveLast_ = false;
        unchangedRunning_ = false;
        polledOnce_ = false;
        continueSent_ = 0;
        // Other ports start idle with no polling. LPT and USB start in JOB_OPENED, so the first
        // USB writes poll until the printer reports ready.
        SetJobState(kind_ == PortKind::Other ? JOB_IDLE : JOB_OPENED);
    }
    // Besides writing the job keys, this resolves sharedData_ when none was given. The printer
    // name is written only for LPT and USB.
    WriteJobKeys(true, jobId, level, kind_ == PortKind::Other ? std::u16string() : std::u16string(printerName));

    std::unique_lock lock(docMutex_);
    e->jobs.push_back({jobId, 1, 0});
    docCv_.wait(lock, [&] { return e->eventSet; });
    e->eventSet = false;
    return 1;
}

BOOL LanguageMonitor::WritePort(HANDLE port, const uint8_t* data, DWORD length, DWORD* written) {
    // Zeroed first, so every refusal reports nothing written. Null data with length 0 is allowed.
    if (written) *written = 0;
    EntryPtr e = Lookup(port);
    if (!e || !written || (!data && length)) {
        SetLastError(pm::ERROR_INVALID_PARAMETER);
        return 0;
    }
    PortKind kind;
    {
        std::lock_guard lock(stateMutex_);
        kind = kind_;
    }
    if (kind != PortKind::Usb) {
        Dbg_Msg(1, "LM: PL_WritePort - NOT USB_PORT");
        BOOL ok = e->table.pfnWritePort(e->hPort, data, length, written);
        if (!ok && kind == PortKind::Lpt) e->bits |= 2;
        // The data goes unchanged, but the scanner still follows the job so
        // a job cut short can be completed at its end.
        std::lock_guard lock(stateMutex_);
        // Feed is called until it has consumed everything the port took, each call returning how
        // much it read. The state passed is always JOB_PAGE_DATA.
        const size_t took = std::min<size_t>(*written, length);
        for (size_t at = 0; at < took;) at += scanner_.Feed(data + at, took - at, JOB_PAGE_DATA);
        return ok;
    }
    return WriteUsb(*e, data, length, written);
}

BOOL LanguageMonitor::WriteUsb(PortEntry& e, const uint8_t* data, DWORD length, DWORD* written) {
    std::unique_lock lock(stateMutex_);
    // A pause requested by the previous write. The lock is released while sleeping so status work
    // is not blocked.
    if (pacing_) {
        const uint32_t ms = pacing_;
        lock.unlock();
        platform::SleepMs(ms);
        lock.lock();
    }
    // After a printer cancel, any write past JOB_OPENED is swallowed after a 1 s sleep. The 16th
    // call posts the cancel status, and every 15th call after that posts it again. At JOB_OPENED
    // or earlier the flag is cleared and writing goes on.
    if (printerCancel_) {
        if (jobState_ > JOB_OPENED) {
            Dbg_Msg(3, "FW Cancel Job");
            lock.unlock();
            platform::SleepMs(1000);
            lock.lock();
            if (++cancelCalls_ > 15) {
                cancelCalls_ -= 15;
                lock.unlock();
                PostStatus(kClassPrinterCancel, 0);
            }
            return 1;
        }
        Dbg_Msg(3, "Remove FW Cancel Job");
        printerCancel_ = false;
    }
    // A polling state turns this write into one poll step. It reports success with *written still
    // 0.
    if (pollInterval_ != 0) {
        lock.unlock();
        PollStep(e);
        return 1;
    }

    // Plan gives how many leading bytes to send now for the current state. Zero sends nothing.
    const size_t plan = scanner_.Plan(data, length, jobState_);
    if (plan == 0) {
        Dbg_Msg(1, "g_pIndex = 0");
        return 1;
    }
    Dbg_Msg(1, "ParseCommand %zu of %u", plan, length);
    size_t sent = 0;
    bool complete = true;
    // For example, a plan of 10000 goes as 4096, 4096 and 1808 bytes, with 20 ms sleeps between.
    while (sent < plan) {
        const DWORD piece = static_cast<DWORD>(std::min<size_t>(kPieceBytes, plan - sent));
        if (sent > 0) {
            lock.unlock();
            platform::SleepMs(20);
            lock.lock();
        }
        DWORD took = 0;
        const BOOL ok = e.table.pfnWritePort(e.hPort, data + sent, piece, &took);
        took = std::min(took, piece);
        // The scanner learns exactly the bytes the port took, so a remainder
        // the spooler offers again is read once.
        if (took) scanner_.Feed(data + sent, took, jobState_);
        sent += took;
        pacing_ = 0;
        // A failed or empty piece stops the loop and sets 750 ms pacing for the next call. The
        // call fails only if the port failed before anything was sent. Otherwise it succeeds with
        // the partial count.
        if (!ok || took == 0) {
            pacing_ = kPacingAfterZeroWrite;
            ++errWrite_;
            Dbg_Msg(4, "Page=%u; ErrWrite%d", scanner_.pageNo(), errWrite_);
            complete = false;
            if (!ok && sent == 0) {
                *written = 0;
                return 0;
            }
            break;
        }
        errWrite_ = 0;
    }
    if (scanner_.pageSetups() != pageSetupsSeen_) {
        pageSetupsSeen_ = scanner_.pageSetups();
        const uint16_t page = scanner_.pageNo();
        lock.unlock();
        WritePageNo(page);
        lock.lock();
    }
    // The state moves only when the whole plan went out and the scanner stopped at a boundary. A
    // page setup end moves JOB_DATA to JOB_PAGE_WAIT, or JOB_PAGE_DATA to JOB_NEXT_PAGE_WAIT. A
    // job end moves JOB_PAGE_DATA to JOB_END_WAIT. Each of these waits polls.
    if (complete && scanner_.stopped()) {
        const uint8_t last = scanner_.lastCommand();
        if (last == kRecPageSetupEnd) {
            if (jobState_ == JOB_DATA) {
                SetJobState(JOB_PAGE_WAIT);
            } else if (jobState_ == JOB_PAGE_DATA) {
                SetJobState(JOB_NEXT_PAGE_WAIT);
                pacing_ = kPacingNextPage;
            }
        } else if (last == kRecJobEnd && jobState_ == JOB_PAGE_DATA) {
            SetJobState(JOB_END_WAIT);
        }
        if (last == kRecPageSetupEnd || last == kRecJobEnd || last == kRecPageHeader) scanner_.ForgetCommand();
    }
    *written = static_cast<DWORD>(sent);
    return 1;
}

// Makes at most `tries` calls and stops at the first failure. A success that takes zero bytes
// still uses up a try. The return value is the number of bytes taken, which may be partial.
size_t LanguageMonitor::WriteAll(PortEntry& e, const uint8_t* data, size_t length, int tries) {
    size_t done = 0;
    while (done < length && tries-- > 0) {
        DWORD took = 0;
        const DWORD piece = static_cast<DWORD>(length - done);
        if (!e.table.pfnWritePort(e.hPort, data + done, piece, &took)) break;
        done += std::min(took, piece);
    }
    return done;
}

BOOL LanguageMonitor::EndDocPort(HANDLE port) {
    Dbg_Msg(1, "PJLMonEndFilwharf in");
    EntryPtr e = Lookup(port);
    if (!e) {
        // A bad handle never touches another port's document.
        SetLastError(pm::ERROR_INVALID_PARAMETER);
        return 0;
    }
    {
        std::lock_guard lock(docMutex_);
        // A valid handle belonging to a port that does not own the document is refused too.
        if (docOwner_ != e.get()) {
            SetLastError(pm::ERROR_INVALID_PARAMETER);
            return 0;
        }
    }
    // This runs before the underlying EndDocPort, so any filler and end records still go out
    // inside the document.
    CompleteCutJob(*e);
    PostStop();

    e->table.pfnEndDocPort(e->hPort);
    std::lock_guard lock(docMutex_);
    if (e->jobs.empty()) Dbg_Msg(3, "No jobs?");
    e->jobs.clear();
    e->bits &= ~1u;
    e->eventSet = true;
    docOwner_ = nullptr;
    docCv_.notify_all();
    return 1;
}

void LanguageMonitor::CompleteCutJob(PortEntry& e) {
    std::unique_lock lock(stateMutex_);
    const bool usb = kind_ == PortKind::Usb;
    std::string jobCancel = "0";
    if (printerCancel_) {
        jobCancel = "0";
    } else if (scanner_.jobInProgress()) {
        // The spooler ended the job early: finish the page and the job so
        // the printer is not left waiting in the middle of it.
        Dbg_Msg(3, "job cut short: completing it on the printer");
        // A job cut short is finished in one of three ways. If filler is allowed, zeros fill the
        // page data left, capped by MaxRawPageBytes; for example, 2500 bytes go as 1024, 1024 and
        // 452. Otherwise a USB port gets the job control request 1. Any other port has its device
        // ID read up to twice, 500 ms apart. Every path then writes the cancel record and the PJL
        // end of job.
        if (scanner_.fillerAllowed()) {
            uint32_t left = std::min(scanner_.pageDataLeft(), MaxRawPageBytes());
            static const uint8_t zeros[kFillerPiece] = {};
            lock.unlock();
            while (left > 0) {
                DWORD took = 0;
                const DWORD piece = std::min<uint32_t>(left, kFillerPiece);
                if (!e.table.pfnWritePort(e.hPort, zeros, piece, &took) || took == 0) break;
                left -= std::min(took, piece);
                platform::SleepMs(5);
            }
            WriteAll(e, kEndOfDataBlock, sizeof kEndOfDataBlock, 20);
            WriteAll(e, zeros, 32, 20);
            lock.lock();
        } else if (usb) {
            const uint8_t request = 1;
            DWORD ret = 0;
            lock.unlock();
            if (e.table.pfnGetPrinterDataFromPort)
                e.table.pfnGetPrinterDataFromPort(e.hPort, pm::kIoctlJobControl, nullptr, &request, 1, nullptr, 0,
                                                  &ret);
            lock.lock();
        } else {
            uint8_t id[1024];
            DWORD ret = 0;
            lock.unlock();
            for (int attempt = 0; attempt < 2 && e.table.pfnGetPrinterDataFromPort; ++attempt) {
                if (e.table.pfnGetPrinterDataFromPort(e.hPort, pm::kIoctlDeviceId, nullptr, nullptr, 0, id, sizeof id,
                                                      &ret))
                    break;
                platform::SleepMs(500);
            }
            lock.lock();
        }
        lock.unlock();
        WriteAll(e, kCancelRecord, sizeof kCancelRecord, 20);
        WriteAll(e, reinterpret_cast<const uint8_t*>(kPjlEndOfJob), sizeof kPjlEndOfJob - 1, 20);
        lock.lock();
        // "1" only when the monitor itself completed a cut job that the printer had not cancelled.
        jobCancel = "1";
    }
    // The job always ends in JOB_IDLE, and the job keys are reset.
    SetJobState(JOB_IDLE);
    lock.unlock();
    const std::filesystem::path file = sharedData_;
    platform::EditProfile(file, [&](platform::IniEditor& ini) {
        ini.Set(kSecJob, "JobCancel", jobCancel);
        ini.Set(kSecJob, "LMRun", "0");
        ini.Set(kSecJob, "JobID", "0");
        ini.Set(kSecJob, "PageNo", "0");
        return true;
    });
}

// --- status polling ---

bool LanguageMonitor::ReadStatus(PortEntry& e, DeviceStatus& out) {
    uint8_t reply[kStatusReplyMax] = {};
    DWORD got = 0;
    if (!e.table.pfnGetPrinterDataFromPort ||
        !e.table.pfnGetPrinterDataFromPort(e.hPort, pm::kIoctlReadStatus, nullptr, nullptr, 0, reply, sizeof reply,
                                           &got)) {
        Dbg_Msg(4, "Status Err -  sz:%u; err:%u", got, pm::GetLastError());
        return false;
    }
    // Clamped in case the port monitor reports more bytes than the buffer holds. CR, LF and NUL
    // become spaces only in the trace copy; parsing uses the raw reply.
    got = std::min<DWORD>(got, sizeof reply);
    char text[kStatusReplyMax + 1] = {};
    std::memcpy(text, reply, got);
    for (DWORD i = 0; i < got; ++i)
        if (text[i] == '\r' || text[i] == '\n' || text[i] == 0) text[i] = ' ';
    Dbg_Msg(1, "Status OK: %s", text);
    std::lock_guard lock(stateMutex_);
    // Runs under stateMutex_ because parsing depends on jobState_.
    out = ParseStatusReply(reply, got, jobState_);
    return true;
}

void LanguageMonitor::PollStep(PortEntry& e) {
    std::unique_lock lock(stateMutex_);
    const uint32_t now = platform::TickCount();
    // Within the interval, the step sleeps 50 ms and does nothing else. For example, with interval
    // 250 and last poll 1000, a tick of 1100 sleeps while 1300 polls. A tick count below lastPoll_
    // polls at once.
    if (polledOnce_ && now >= lastPoll_ && now - lastPoll_ < pollInterval_) {
        lock.unlock();
        platform::SleepMs(50);
        return;
    }
    polledOnce_ = true;
    lastPoll_ = now;
    lock.unlock();

    // A continue request takes the whole step. One try per step writes the rest of the 32-byte
    // record, continueSent_ keeps the offset, and the request is cleared once all of it is sent.
    // haveLast_ is cleared so the next status counts as new.
    if (continueSent_ > 0 || TakeContinueRequest()) {
        continueSent_ += WriteAll(e, kContinueRecord + continueSent_, sizeof kContinueRecord - continueSent_, 1);
        if (continueSent_ >= sizeof kContinueRecord) {
            continueSent_ = 0;
            ClearContinueRequest();
        }
        lock.lock();
        haveLast_ = false;
        return;
    }

    DeviceStatus st;
    // A failed read or no status leaves the state and the last-status memory unchanged.
    if (!ReadStatus(e, st) || st.statusClass == kClassNone) {
        Dbg_Msg(3, "Query Err/Eat: No Status");
        return;
    }
    EvaluateAndReport(e, st);
}

void LanguageMonitor::EvaluateAndReport(PortEntry& e, const DeviceStatus& st) {
    std::unique_lock lock(stateMutex_);
    if (st.printerCancel) printerCancel_ = true;
    const uint16_t cls = st.statusClass;
    uint16_t sub = st.subCode;
    bool report = false;
    // Only ready-class sub-codes move the state. Any other class is reported. In the data states,
    // polling is unexpected, so the interval is forced to 0 and the next write sends data.
    switch (jobState_) {
        case JOB_IDLE:
        case JOB_DATA:
        case JOB_PAGE_DATA:
            Dbg_Msg(3, "Impossible Query: %s", StateName(jobState_));
            pollInterval_ = 0;
            break;
        case JOB_OPENED:
            if (cls != kClassReady) report = true;
            else if (sub == 35 || sub == 131 || sub == 133 || sub == 135) SetJobState(JOB_DATA);
            else if (sub == 132 || sub == 134) report = true;
            break;
        case JOB_PAGE_WAIT:
        case JOB_NEXT_PAGE_WAIT:
            if (cls != kClassReady) report = true;
            else if (sub == 134) report = true;
            else if (sub == 131 || sub == 132 || sub == 135) SetJobState(JOB_PAGE_DATA);
            break;
        case JOB_END_WAIT:
            if (cls != kClassReady) report = true;
            else if (sub == 131 || sub == 135) SetJobState(JOB_IDLE);
            else if (sub == 134) report = true;
            break;
    }

    const uint32_t now = platform::TickCount();
    // Repeats of the same status post an alive message once 10 s pass unchanged, or when the tick
    // wraps. Each repeat also slows polling by 10 ms, up to 1000; from 250 that takes 75 repeats.
    if (haveLast_ && cls == lastClass_ && sub == lastSub_) {
        if (!unchangedRunning_) {
            unchangedRunning_ = true;
            unchangedSince_ = now;
        } else if (now - unchangedSince_ > 9999 || now < unchangedSince_) {
            unchangedSince_ = now;
            lock.unlock();
            PostAlive();
            lock.lock();
        }
        if (pollInterval_ != 0 && pollInterval_ < 1000) pollInterval_ += 10;
    } else if (report) {
        // For example, JOB_OPENED's threshold is 8, so sub-code 8 triggers the continue record.
        // Storing sub as 0 means the same auto-continue status later does not match and is
        // evaluated again.
        if (cls == kClassAutoContinue) {
            // Not shown to the user: past the threshold the monitor answers
            // with the continue record itself.
            if (sub >= reportThreshold_) {
                lock.unlock();
                WriteAll(e, kContinueRecord, sizeof kContinueRecord, 3);
                lock.lock();
            }
            sub = 0;
        } else {
            lock.unlock();
            PostStatus(cls, sub);
            lock.lock();
        }
        unchangedRunning_ = true;
        unchangedSince_ = now;
    } else {
        // Nothing to report: the stop message is posted and the unchanged run ends.
        lock.unlock();
        PostStop();
        lock.lock();
        unchangedRunning_ = false;
    }
    haveLast_ = true;
    lastClass_ = cls;
    lastSub_ = sub;
}

// --- hand-off to the status monitor ---

void LanguageMonitor::PostStatus(uint16_t cls, uint16_t sub) {
    platform::EditProfile(sharedData_, [&](platform::IniEditor& ini) {
        const std::string* last = ini.Find(kSecPrinter, "LastMsg");
        // A counter that is missing, non-positive or past 0x7FFFFFFF restarts at 1. The profile is
        // written before the post.
        long next = (last ? std::strtol(last->c_str(), nullptr, 10) : 0) + 1;
        if (next <= 0 || next > 0x7FFFFFFF) next = 1;
        ini.Set(kSecPrinter, "Status", StatusItems(cls, sub));
        ini.Set(kSecPrinter, "LastMsg", std::to_string(next));
        ini.Set(kSecPrinter, "Message", std::to_string(kMsgStatus));
        return true;
    });
    // The class goes in the low 16 bits and the sub-code above it. For example, class 7 with sub
    // 128 gives 0x00800007.
    const int64_t lParam = static_cast<int64_t>(cls) | static_cast<int64_t>(sub) << 16;
    // With no window, the status monitor is started and given up to 30 × 100 ms to open its
    // window.
    if (!link_->WindowExists() && link_->StartMonitor()) {
        // Give the program a bounded time to open its window, so the first
        // status is not lost.
        for (int i = 0; i < 30 && !link_->WindowExists(); ++i) platform::SleepMs(100);
    }
    if (link_->WindowExists()) link_->Post(kMsgStatus, lParam);
}

void LanguageMonitor::PostStop() {
    platform::EditProfile(sharedData_, [&](platform::IniEditor& ini) {
        ini.Set(kSecPrinter, "Message", std::to_string(kMsgStop));
        return true;
    });
    // Unlike PostStatus, this never starts the status monitor.
    if (link_->WindowExists()) link_->Post(kMsgStop, 0);
}

void LanguageMonitor::PostAlive() {
    if (link_->WindowExists()) link_->Post(kMsgAlive, 0);
}

// --- shared data file ---

void LanguageMonitor::WriteJobKeys(bool start, DWORD jobId, DWORD level, const std::u16string& printer) {
    // Resolved again on each call when no path was given, keeping the previous path if lookup
    // fails. Calls with start false only resolve the path.
    if (!sharedDataGiven_) {
        std::filesystem::path file;
        if (MISC_GetPathName(&file, kPathShared | kPathFileSharedData)) sharedData_ = file;
    }
    if (!start) return;
    platform::EditProfile(sharedData_, [&](platform::IniEditor& ini) {
        ini.Set(kSecJob, "JobID", std::to_string(jobId));
        ini.Set(kSecJob, "dwLevel", std::to_string(level));
        ini.Set(kSecJob, "PageNo", "0");
        ini.Set(kSecJob, "LMRun", "1");
        ini.Set(kSecPrinter, "ContinuePrint", "0");
        ini.Set(kSecPrinter, "Message", "0");
        ini.Set(kSecPrinter, "Status", "");
        return true;
    });
    if (printer.empty()) return;
    const std::string encoded = EncodePrinterName(printer);
    // Writes and reads back up to 300 times, 10 ms apart, until the stored name matches.
    for (int i = 0; i < 300; ++i) {
        platform::EditProfile(sharedData_, [&](platform::IniEditor& ini) {
            return ini.Set(kSecPrinter, "PrinterName", encoded);
        });
        if (platform::GetProfileString(sharedData_, kSecPrinter, "PrinterName", "") == encoded) return;
        platform::SleepMs(10);
    }
    Dbg_Msg(4, "ZN_SetPrinterName Failed");
}

void LanguageMonitor::WritePageNo(uint16_t page) {
    platform::EditProfile(sharedData_, [&](platform::IniEditor& ini) {
        return ini.Set(kSecJob, "PageNo", std::to_string(page));
    });
}

bool LanguageMonitor::TakeContinueRequest() {
    // Any non-empty value other than "0" counts as a request.
    const std::string v = platform::GetProfileString(sharedData_, kSecPrinter, "ContinuePrint", "0");
    return !v.empty() && v != "0";
}

void LanguageMonitor::ClearContinueRequest() {
    platform::EditProfile(sharedData_, [&](platform::IniEditor& ini) {
        return ini.Set(kSecPrinter, "ContinuePrint", "0");
    });
}

}  // namespace tq482::langmon
