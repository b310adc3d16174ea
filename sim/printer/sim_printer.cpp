/*
 * Simulates a printer on the bus interface. It takes bulk-out data while its status code allows,
 * answers the status, job-control and device-id control requests, and plays injected faults and
 * scripted states. Every byte it takes is recorded and fed to the stream checker, whose callbacks
 * write transcript lines and report stream events; OnEvent counts those events and applies the
 * matching script rules through ApplyState. One mutex guards all state, and the callbacks,
 * ApplyState and ActLocked run with it already held. Control verbs added by AddVerbs change the
 * state from outside through the public methods, which take the lock.
 */
#include "sim/printer/sim_printer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/usb/printer_requests.h"

namespace tq482::sim {
namespace {

// Pads the code to five digits, the form status codes take in messages and replies: 7 gives
// "00007", and 41000 stays "41000".
std::string Code(int code) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%05d", code);
    return buf;
}

const char* EventName(StreamEvent e) {
    switch (e) {
        case StreamEvent::JobStart: return "job";
        case StreamEvent::PageSetup: return "page-setup";
        case StreamEvent::Page: return "page";
        case StreamEvent::JobEnd: return "job-end";
        case StreamEvent::Continue: return "continue";
        case StreamEvent::Cancel: return "cancel";
    }
    return "?";
}

// Only exactly five digits are accepted, so stoi cannot throw here.
bool ParseCode(const std::string& s, int& code) {
    if (s.size() != 5 || s.find_first_not_of("0123456789") != std::string::npos) return false;
    code = std::stoi(s);
    return true;
}

// The nine-digit cap keeps stoul in range, and the empty string is refused.
bool ParseCount(const std::string& s, size_t& v) {
    if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos) return false;
    v = std::stoul(s);
    return true;
}

}  // namespace

SimPrinter::SimPrinter(PrinterConfig config)
    : config_(std::move(config)),
      checker_([this](const std::string& line) { Note(line); }, [this](StreamEvent e) { OnEvent(e); }) {
    auto open = [&](const std::string& path, FILE*& f) {
        if (path.empty()) return;
        // The "e" mode flag asks glibc to open the file close-on-exec. A failure is kept in error_
        // for ok() to report, and a failure on the second file overwrites the message from the
        // first.
        f = std::fopen(path.c_str(), "wbe");
        if (!f) error_ = path + ": " + std::strerror(errno);
    };
    open(config_.recordPath, record_);
    open(config_.transcriptPath, transcriptFile_);
    AddVerbs();
}

SimPrinter::~SimPrinter() {
    if (record_) std::fclose(record_);
    if (transcriptFile_) std::fclose(transcriptFile_);
}

void SimPrinter::Note(const std::string& line) {
    transcript_.push_back(line);
    if (transcriptFile_) {
        std::fprintf(transcriptFile_, "%s\n", line.c_str());
        // Flushed after each line, so the file stays current while the simulator runs.
        std::fflush(transcriptFile_);
    }
}

// Informational codes (1xxxx) and busy accept data. For example 41000 / 10000 is 4, so a printer
// in state 41000 refuses data.
bool SimPrinter::AcceptsData() const { return code_ / 10000 == 1 || code_ == kStatusBusy; }

void SimPrinter::ApplyState(int code, const std::string& until, const std::string& why) {
    // An informational code with no release action, other than kStatusReady and 10007, only adds a
    // lasting warning and leaves code_ unchanged; every other code becomes the state.
    if (until.empty() && code / 10000 == 1 && code != kStatusReady && code != 10007) {
        warnings_.insert(code);
        Note("warning " + Code(code) + " (" + why + ")");
        return;
    }
    code_ = code;
    heldUntil_ = until;
    // Reset so that the first write refused under the new state is noted again.
    refusedNoted_ = false;
    Note("state " + Code(code) + (until.empty() ? "" : " until " + until) + " (" + why + ")");
}

void SimPrinter::OnEvent(StreamEvent e) {
    // A continue record releases only a state held until continue. ActLocked is used, not Act,
    // because the mutex is already held while the checker runs.
    if (e == StreamEvent::Continue) {
        if (heldUntil_ == "continue") {
            std::string reply;
            ActLocked("continue", reply);
        }
        return;
    }
    if (e == StreamEvent::Cancel) return;
    // Counts start at 1 to match the rule numbers: the second page event makes n 2 and applies
    // every "page 2:" rule, in script order.
    const uint32_t n = ++eventCounts_[e];
    for (const ScriptRule& r : config_.script)
        if (r.event == e && r.nth == n) ApplyState(r.code, r.until, r.text);
    (void)EventName;
}

std::optional<DeviceDescriptor> SimPrinter::Open(int index, InterfaceKind kind) {
    std::lock_guard lock(mutex_);
    // Only non-vendor interfaces open. An unplugged printer, or any other index, reports no
    // device.
    if (unplugged_ || index != config_.index || kind == InterfaceKind::Vendor) return std::nullopt;
    return DeviceDescriptor{config_.vendorId, config_.productId, 0x0100, 0x0409};
}

std::string SimPrinter::SerialNumber(int) const { return config_.serial; }

IoResult SimPrinter::BulkOut(int index, std::span<const uint8_t> data, const std::function<bool()>& alive) {
    std::unique_lock lock(mutex_);
    if (unplugged_ || index != config_.index) return {IoStatus::NoDevice, 0};
    size_t take = data.size();
    for (size_t i = 0; i < faults_.size(); ++i) {
        PrinterFault& f = faults_[i];
        // With nth 0 the fault applies to every transfer; with nth N its countdown makes it fire
        // first on the N-th transfer after it was armed.
        if (f.nth != 0 && --faultCountdown_[i] != 0) continue;
        switch (f.kind) {
            case PrinterFault::Kind::Unplug:
                unplugged_ = true;
                Note("unplugged during a transfer");
                return {IoStatus::NoDevice, 0};
            case PrinterFault::Kind::ZeroWrite: take = 0; break;
            // Faults combine in list order: a short write caps take, and a zero write leaves
            // nothing, which later returns Ok with 0 bytes moved.
            case PrinterFault::Kind::ShortWrite: take = std::min(take, f.bytes); break;
            case PrinterFault::Kind::Stall: {
                stallReleased_ = false;
                // Waits in 20 ms steps with the lock released, so control verbs can release the
                // stall or unplug the printer. If the caller's alive() turns false, the transfer
                // ends as a timeout.
                while (!stallReleased_ && !unplugged_) {
                    if (alive && !alive()) return {IoStatus::Timeout, 0};
                    cv_.wait_for(lock, std::chrono::milliseconds(20));
                }
                if (unplugged_) return {IoStatus::NoDevice, 0};
                break;
            }
        }
    }
    // A printer that waits still takes the records that end the wait or the
    // job (continue 0B 04 1E D3, cancel 0B 04 16 DB, each padded to 32 bytes)
    // when a transfer starts with one.
    const bool controlRecord = take >= 4 && data[0] == 0x0B && data[1] == 0x04 &&
                               ((data[2] == 0x1E && data[3] == 0xD3) || (data[2] == 0x16 && data[3] == 0xDB));
    // While the printer is not ready, only the first 32 bytes, the padded record, are taken and
    // the rest of the transfer is left untaken.
    if (controlRecord && !AcceptsData()) take = std::min<size_t>(take, 32);
    // Any other data is refused as a timeout with nothing taken, and the refusal is noted only
    // once per state.
    if (take > 0 && !AcceptsData() && !controlRecord) {
        ++refused_;
        if (!refusedNoted_) Note("not ready (" + Code(code_) + "): data refused");
        refusedNoted_ = true;
        return {IoStatus::Timeout, 0};
    }
    if (take == 0) return {IoStatus::Ok, 0};
    // Only the taken prefix is stored, recorded and fed to the checker. The checker may raise
    // events that change the state before the next transfer.
    received_.insert(received_.end(), data.begin(), data.begin() + static_cast<ptrdiff_t>(take));
    if (record_) {
        std::fwrite(data.data(), 1, take, record_);
        std::fflush(record_);
    }
    checker_.Feed(data.data(), take);
    return {IoStatus::Ok, take};
}

IoResult SimPrinter::BulkIn(int index, size_t, uint32_t, std::vector<uint8_t>& out, const std::function<bool()>&) {
    std::lock_guard lock(mutex_);
    out.clear();
    if (unplugged_ || index != config_.index) return {IoStatus::NoDevice, 0};
    // The back channel always returns zero bytes while the device is present.
    return {IoStatus::Ok, 0};  // nothing to report on the back channel
}

std::string SimPrinter::StatusReplyLocked() const {
    std::string reply = "@PJL INFO STATUS\r\n";
    for (int w : warnings_) {
        // Warnings stop being added once another 24 bytes could pass kStatusReplyBytes. This
        // leaves room for the line of the current state, which is always appended; each CODE line
        // is 12 bytes.
        if (reply.size() + 24 > platform::usb::kStatusReplyBytes) break;
        reply += "CODE=" + Code(w) + "\r\n";
    }
    reply += "CODE=" + Code(code_) + "\r\n";
    return reply;
}

IoResult SimPrinter::ControlTransfer(int index, const ControlSetup& setup, std::span<const uint8_t> out, size_t inMax,
                                     std::vector<uint8_t>& in) {
    namespace req = platform::usb;
    std::lock_guard lock(mutex_);
    in.clear();
    if (unplugged_ || index != config_.index) return {IoStatus::NoDevice, 0};
    if (setup.requestType == req::kReadStatus.requestType && setup.request == req::kReadStatus.request) {
        ++statusReads_;
        std::string reply = StatusReplyLocked();
        // Noted only when the reply changes, so repeated polling adds nothing to the transcript.
        // With warning 10023 and state 41000 the line reads "status CODE=10023 CODE=41000".
        if (reply != lastReply_) {
            std::string codes = reply.substr(reply.find("CODE="));
            for (char& c : codes)
                if (c == '\r' || c == '\n') c = ' ';
            while (!codes.empty() && codes.back() == ' ') codes.pop_back();
            Note("status " + codes);
            lastReply_ = reply;
        }
        in.assign(reply.begin(), reply.end());
        // Truncated to the length the host asked for.
        if (in.size() > inMax) in.resize(inMax);
        return {IoStatus::Ok, in.size()};
    }
    if (setup.requestType == req::kJobControl.requestType && setup.request == req::kJobControl.request) {
        // Only a one-byte payload of 1 aborts the checker's current job; any other payload fails
        // the request.
        if (out.size() != 1 || out[0] != 1) return {IoStatus::Failed, 0};
        checker_.AbortJob();
        return {IoStatus::Ok, 1};
    }
    if (setup.requestType == req::kGetDeviceId.requestType && setup.request == req::kGetDeviceId.request) {
        std::string id = "MFG:Pellwood;MDL:TQ482;CMD:PJL;CLS:PRINTER;DES:TQ482 multifunction printer;SN:" +
                         config_.serial + ";";
        // The two-byte big-endian length prefix counts itself: an id of 100 bytes gives 102, sent
        // as 0x00 0x66.
        const size_t total = id.size() + 2;
        in.push_back(static_cast<uint8_t>(total >> 8));
        in.push_back(static_cast<uint8_t>(total));
        in.insert(in.end(), id.begin(), id.end());
        if (in.size() > inMax) in.resize(inMax);
        return {IoStatus::Ok, in.size()};
    }
    return {IoStatus::Failed, 0};  // a stall on the default pipe
}

void SimPrinter::AddFault(const PrinterFault& f) {
    std::lock_guard lock(mutex_);
    faults_.push_back(f);
    // The countdown starts at the fault's nth and is decremented on each bulk-out transfer.
    faultCountdown_.push_back(f.nth);
}

void SimPrinter::ClearFaults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
    faultCountdown_.clear();
    // Also frees a transfer that is waiting in a stall.
    stallReleased_ = true;
    cv_.notify_all();
}

void SimPrinter::Unplug() {
    std::lock_guard lock(mutex_);
    unplugged_ = true;
    Note("unplugged");
    // Wakes a stalled transfer, which then returns no device.
    cv_.notify_all();
}

void SimPrinter::Replug() {
    std::lock_guard lock(mutex_);
    unplugged_ = false;
    Note("plugged in");
}

void SimPrinter::SetState(int code) {
    std::lock_guard lock(mutex_);
    // This is the only place warnings are cleared; other codes keep them.
    if (code == kStatusReady) warnings_.clear();
    ApplyState(code, "", "set by hand");
}

bool SimPrinter::ActLocked(const std::string& action, std::string& reply) {
    // Only the awaited action makes the printer ready again. The state becomes kStatusReady and
    // any warnings stay.
    if (heldUntil_ == action) {
        Note(action + ": ready");
        code_ = kStatusReady;
        heldUntil_.clear();
        reply = "printer ready";
        return true;
    }
    if (heldUntil_.empty())
        reply = "the printer does not wait for " + action + " (state " + Code(code_) + ")";
    else
        reply = "the printer waits for " + heldUntil_ + ", not " + action + " (state " + Code(code_) + ")";
    return false;
}

bool SimPrinter::Act(const std::string& action, std::string& reply) {
    std::lock_guard lock(mutex_);
    return ActLocked(action, reply);
}

int SimPrinter::State() const {
    std::lock_guard lock(mutex_);
    return code_;
}

std::string SimPrinter::HeldUntil() const {
    std::lock_guard lock(mutex_);
    return heldUntil_;
}

std::string SimPrinter::StatusReply() const {
    std::lock_guard lock(mutex_);
    return StatusReplyLocked();
}

std::vector<uint8_t> SimPrinter::Received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

std::vector<std::string> SimPrinter::Transcript() const {
    std::lock_guard lock(mutex_);
    return transcript_;
}

uint32_t SimPrinter::StatusReads() const {
    std::lock_guard lock(mutex_);
    return statusReads_;
}

uint32_t SimPrinter::StreamErrors() const {
    std::lock_guard lock(mutex_);
    return checker_.errors();
}

uint32_t SimPrinter::Pages() const {
    std::lock_guard lock(mutex_);
    return checker_.pages();
}

uint32_t SimPrinter::RefusedWrites() const {
    std::lock_guard lock(mutex_);
    return refused_;
}

void SimPrinter::AddVerbs() {
    // Each release action becomes a verb that takes no arguments; its result and reply text come
    // from Act.
    for (const char* action : {"refill", "continue", "close-cover", "clear-jam"}) {
        verbs_.Add(action, action, 0, 0, [this, a = std::string(action)](const auto&) {
            ControlResult r;
            r.ok = Act(a, r.text);
            return r;
        });
    }
    verbs_.Add("state", "state CODE", 1, 1, [this](const auto& args) {
        int code = 0;
        if (!ParseCode(args[0], code)) return ControlResult{false, "a status code is five digits"};
        SetState(code);
        return ControlResult{true, "state " + Code(code)};
    });
    verbs_.Add("unplug", "unplug", 0, 0, [this](const auto&) {
        Unplug();
        return ControlResult{true, "unplugged"};
    });
    verbs_.Add("replug", "replug", 0, 0, [this](const auto&) {
        Replug();
        return ControlResult{true, "plugged in"};
    });
    verbs_.Add("stall", "stall [N]", 0, 1, [this](const auto& args) {
        size_t n = 1;
        if (!args.empty() && !ParseCount(args[0], n)) return ControlResult{false, "usage: stall [N]"};
        // n counts bulk-out transfers from now, and "stall 0" makes every transfer stall.
        AddFault({PrinterFault::Kind::Stall, static_cast<int>(n), 0});
        return ControlResult{true, "the bulk-out transfer " + std::to_string(n) + " from now stalls until release"};
    });
    verbs_.Add("release", "release", 0, 0, [this](const auto&) {
        ClearFaults();
        return ControlResult{true, "faults cleared"};
    });
    verbs_.Add("short-write", "short-write BYTES [N]", 1, 2, [this](const auto& args) {
        size_t bytes = 0, n = 1;
        if (!ParseCount(args[0], bytes) || (args.size() > 1 && !ParseCount(args[1], n)))
            return ControlResult{false, "usage: short-write BYTES [N]"};
        // Caps the faulted transfer at BYTES; "short-write 10 3" lets the third transfer from now
        // move at most 10 bytes.
        AddFault({PrinterFault::Kind::ShortWrite, static_cast<int>(n), bytes});
        return ControlResult{true, "short write armed"};
    });
    verbs_.Add("zero-write", "zero-write [N]", 0, 1, [this](const auto& args) {
        size_t n = 1;
        if (!args.empty() && !ParseCount(args[0], n)) return ControlResult{false, "usage: zero-write [N]"};
        AddFault({PrinterFault::Kind::ZeroWrite, static_cast<int>(n), 0});
        return ControlResult{true, "zero-byte write armed"};
    });
    verbs_.Add("status", "status", 0, 0, [this](const auto&) {
        // Takes mutex_ itself, so all the fields it reads come from one moment.
        std::lock_guard lock(mutex_);
        std::string s = "state " + Code(code_) + (heldUntil_.empty() ? "" : " until " + heldUntil_);
        s += "; status reads " + std::to_string(statusReads_);
        s += "; jobs " + std::to_string(checker_.jobs()) + ", pages " + std::to_string(checker_.pages());
        s += ", bytes " + std::to_string(received_.size()) + ", stream errors " + std::to_string(checker_.errors());
        return ControlResult{true, s};
    });
}

}  // namespace tq482::sim
