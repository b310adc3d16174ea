/*
 * Simulates the scanner's command protocol behind a pair of bulk pipes. BulkOut takes a 10-byte
 * command block and then any data-out phase it announces. Execute runs the command through Run and
 * queues an optional data packet followed by a one-byte status packet, which BulkIn hands out,
 * waiting, stalling or failing as queued faults dictate. One link owns the current command: a
 * command block from any link abandons the previous command, and readers on other links get
 * nothing. Image data come from the SimScanJob that SCAN creates, other data types from the memory
 * model or the SensorModel, and mutex_ guards all state while cv_ wakes waiting readers.
 */
#include "sim/scanner/sim_scanner.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/clock/clock.h"

namespace tq482::sim {
namespace {

constexpr uint8_t kGood = 0x00;
constexpr uint8_t kCheckCondition = 0x02;
// The largest READ(10) transfer accepted, 64 MiB.
constexpr uint32_t kMaxTransfer = 64u << 20;
constexpr size_t kTranscriptMax = 20000;

uint32_t Be24(const std::vector<uint8_t>& c, size_t at) {
    return (uint32_t{c[at]} << 16) | (uint32_t{c[at + 1]} << 8) | c[at + 2];
}
uint32_t Be32(const std::vector<uint8_t>& c, size_t at) {
    return (uint32_t{c[at]} << 24) | Be24(c, at + 1);
}
void PutBe16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}
// Pads the field with spaces and copies at most len bytes of text, with no terminator.
void PutText(std::vector<uint8_t>& b, size_t at, size_t len, const char* text) {
    std::memset(&b[at], ' ', len);
    std::memcpy(&b[at], text, std::min(len, std::strlen(text)));
}

// Length of the data-out phase a command block announces (0: none).
size_t DataOutLength(const std::vector<uint8_t>& cdb) {
    switch (cdb[0]) {
        case 0x24:  // SET WINDOW
        case 0x2A:  // SEND(10)
            // Both commands carry the transfer length as a 24-bit big-endian value in bytes 6 to
            // 8.
            return Be24(cdb, 6);
        default: return 0;
    }
}

}  // namespace

// An inquiry of any length other than 96 bytes is replaced by the default one. memory_ takes its
// product text from inquiry bytes 16 to 31 and its revision from bytes 32 to 35.
SimScanner::SimScanner(SimConfig config)
    : config_(std::move(config)),
      inquiry_(config_.inquiry.size() == 96 ? config_.inquiry : DefaultInquiry()),
      sensor_(config_.sensor),
      memory_(config_.productId, std::string(inquiry_.begin() + 16, inquiry_.begin() + 32),
              std::string(inquiry_.begin() + 32, inquiry_.begin() + 36)) {
    // Sized as 6 lines × 3 channels per sensor column, matching the sensor's 0x70 format; that is
    // 91800 for 5100 columns.
    memory_.SetCalibrationSize(6 * 3 * config_.sensor.columns);
    lampOn_ = config_.lampOn;
    // Backdating the lamp's start by the warm-up time makes LampStatus report 1 (ready) at once.
    lampSince_ = Now() - config_.lampWarmUpMs;  // a lamp on at power-on is warm
}

SimScanner::~SimScanner() = default;

uint32_t SimScanner::Now() const { return platform::TickCount(); }

std::vector<uint8_t> SimScanner::DefaultInquiry() {
    std::vector<uint8_t> q(96, 0);
    q[0] = 0x06;  // scanner device
    q[2] = 0x02;  // SCSI-2
    q[3] = 0x02;
    // Additional length: the bytes after the first five.
    q[4] = 96 - 5;
    PutText(q, 8, 8, "PELLWOOD");
    PutText(q, 16, 16, "TQ482 MFP");
    PutText(q, 32, 4, "1.04");
    q[0x24] = 0x21;  // image types: grey and colour; one-pass colour
    q[0x26] = 6;     // 600 dpi (used only without the resolution words)
    q[0x27] = 0x20;  // resolution words present; no transparency unit
    PutBe16(q, 0x28, 600);   // optical X
    PutBe16(q, 0x2A, 600);   // optical Y
    PutBe16(q, 0x2C, 1200);  // maximum X
    PutBe16(q, 0x2E, 1200);  // maximum Y
    q[0x32] = 0x10;  // gamma download
    q[0x33] = 0x00;
    q[0x34] = 0x00;
    // Pixel alignment by image mode.
    q[0x36] = 4;  // colour / 16-bit grey
    q[0x37] = 4;  // grey
    q[0x38] = 2;
    q[0x39] = 8;  // line art
    q[0x3A] = 8;  // halftone
    q[0x3B] = 8;
    q[0x3E] = 0x05;  // flatbed and document feeder
    q[0x3F] = 2;     // halftone patterns
    q[0x40] = 1;
    for (int i = 0; i < 8; ++i) q[0x41 + i] = static_cast<uint8_t>(0x10 + i);
    PutBe16(q, 0x51, 2550);  // flatbed width, 1/300 inch (8.5 in)
    PutBe16(q, 0x53, 3508);  // flatbed length (A4)
    PutBe16(q, 0x55, 2550);  // feeder width
    PutBe16(q, 0x57, 4200);  // feeder length (14 in)
    PutBe16(q, 0x59, 600);   // optical resolution
    q[0x5C] = 4;             // panel buttons
    q[0x5D] = 0x80;          // accessory detection
    q[0x5E] = 0x00;
    q[0x5F] = 0x00;
    return q;
}

// Extra devices from config_.others answer even while the scanner is unplugged; the scanner itself
// answers only on its own index.
std::optional<DeviceDescriptor> SimScanner::Open(int index) {
    std::lock_guard lock(mutex_);
    for (const auto& [i, d] : config_.others)
        if (i == index) return d;
    if (!plugged_ || index != config_.index) return std::nullopt;
    return DeviceDescriptor{config_.vendorId, config_.productId, 0x0104, 0x0409};
}

uint64_t SimScanner::Connect() {
    std::lock_guard lock(mutex_);
    // Link numbers only increase, so a disconnected link never matches a later owner.
    return nextLink_++;
}

void SimScanner::Disconnect(uint64_t link) {
    std::lock_guard lock(mutex_);
    // A link that no longer owns the current command changes nothing.
    if (owner_ != link) return;
    AbandonCommand();
    owner_ = kNoLink;
}

void SimScanner::AbandonCommand() {
    // A data-out phase cut off here is still recorded, with status 0xFF marking that the command
    // never ran.
    if (awaitingData_) Record({cdb_, dataOut_, 0xFF});
    awaitingData_ = false;
    pendingFault_.reset();
    in_.clear();
    heldForever_ = false;
    heldUntil_ = {};
    // Wakes waiting readers so they see the cleared queue and hold.
    cv_.notify_all();
}

IoResult SimScanner::BulkOut(int index, std::span<const uint8_t> data, uint64_t link) {
    std::lock_guard lock(mutex_);
    ++transfers_;
    if (!plugged_) return {IoStatus::NoDevice, 0};
    if (index != config_.index) return {IoStatus::Failed, 0};
    if (data.empty()) return {IoStatus::Ok, 0};  // a zero-length packet carries no command
    // Bytes go to the data-out phase only while one is awaited and only from the link that sent
    // the command; anything else starts a new command.
    return awaitingData_ && link == owner_ ? AcceptDataOut(data) : AcceptCommand(data, link);
}

IoResult SimScanner::AcceptCommand(std::span<const uint8_t> block, uint64_t link) {
    // A new command block ends the previous command, whoever sent it: replies
    // the driver did not read (it gave up on a stall, or cancelled a
    // transfer) are dropped, a data-out phase still awaited is not taken.
    AbandonCommand();
    owner_ = link;
    if (block.size() != 10) {
        // Not a command block: the device flags a parameter error.
        sense_ = {0x05, 0x1A, 0x00};
        in_.push_back({{kCheckCondition}});
        return {IoStatus::Ok, block.size()};
    }
    cdb_.assign(block.begin(), block.end());
    dataOut_.clear();
    // Only READ(10) and SEND(10) carry a data type, in byte 2. Faults naming a data type therefore
    // never match other commands.
    const int dataType = (cdb_[0] == 0x28 || cdb_[0] == 0x2A) ? cdb_[2] : -1;
    pendingFault_ = TakeFault(cdb_[0], dataType);
    // kind is read only when a fault is pending.
    const Fault::Kind kind = pendingFault_ ? pendingFault_->kind : Fault::Kind::CheckCondition;
    dataOutExpected_ = DataOutLength(cdb_);
    if (pendingFault_) {
        // The device disappears before the block is taken; no status is ever queued.
        if (kind == Fault::Kind::Unplug) {
            plugged_ = false;
            in_.clear();
            cv_.notify_all();
            return {IoStatus::NoDevice, 0};
        }
        if (kind == Fault::Kind::IoErrorCommand) {
            Record({cdb_, {}, 0xFF});
            return {IoStatus::Failed, 0};
        }
        // A stall still runs the command but holds its replies in BulkIn until the time passes.
        // With stallMs 0, the hold lasts until ClearFaults or the next command block.
        if (kind == Fault::Kind::Stall) {
            heldForever_ = pendingFault_->stallMs == 0;
            heldUntil_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(pendingFault_->stallMs);
        }
        // With no data-out phase, a short write reports at most 9 of the 10 bytes written, and the
        // command never runs.
        if (kind == Fault::Kind::ShortWrite && dataOutExpected_ == 0) {
            Record({cdb_, {}, 0xFF});
            return {IoStatus::Ok, std::min<size_t>(pendingFault_->bytes, 9)};
        }
    }
    // The block is reported as fully written; execution waits for the announced data-out bytes.
    if (dataOutExpected_ > 0) {
        awaitingData_ = true;
        return {IoStatus::Ok, block.size()};
    }
    Execute();
    return {IoStatus::Ok, block.size()};
}

IoResult SimScanner::AcceptDataOut(std::span<const uint8_t> data) {
    // Bytes past the announced length are reported as written but dropped.
    size_t take = std::min(data.size(), dataOutExpected_ - dataOut_.size());
    IoResult result{IoStatus::Ok, data.size()};
    // The fault is checked on the first data-out packet, before any byte is kept, and fails that
    // packet.
    if (pendingFault_ && pendingFault_->kind == Fault::Kind::IoErrorData) {
        awaitingData_ = false;
        Record({cdb_, {}, 0xFF});
        return {IoStatus::Failed, 0};
    }
    if (pendingFault_ && pendingFault_->kind == Fault::Kind::ShortWrite) {
        // Keeps at most the fault's byte count and reports only those as written. The partial data
        // are recorded with status 0xFF, and Execute never runs.
        take = std::min(take, pendingFault_->bytes);
        result.count = take;
        // The device gives up on the command: the next bulk-out is a new command.
        awaitingData_ = false;
        dataOut_.insert(dataOut_.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(take));
        Record({cdb_, dataOut_, 0xFF});
        return result;
    }
    dataOut_.insert(dataOut_.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(take));
    // Data may arrive in several packets; the command runs once the announced length is reached.
    if (dataOut_.size() >= dataOutExpected_) {
        awaitingData_ = false;
        Execute();
    }
    return result;
}

// Runs the pending command and queues its bulk-in transfers.
void SimScanner::Execute() {
    Reply reply;
    const std::optional<Fault> f = pendingFault_;
    pendingFault_.reset();
    // An injected check condition replaces the command, so Run is not called and the command has
    // no effect.
    if (f && f->kind == Fault::Kind::CheckCondition) {
        reply = Check(f->senseKey, f->asc, f->ascq);
    } else if (unitAttention_ && cdb_[0] != 0x03 && cdb_[0] != 0x12) {
        // The first command after a reset learns about it.
        unitAttention_ = false;
        reply = Check(0x06, 0x29, 0x00);
    } else {
        reply = Run(cdb_, dataOut_);
    }
    Record({cdb_, dataOut_, reply.status});
    // Saves any memory changes the command made before its replies are queued.
    SaveIfChanged();
    const Fault::Kind kind = f ? f->kind : Fault::Kind::Stall;
    const bool faulty = f.has_value();
    // Each command queues an optional data packet and then the status byte. Data faults replace
    // the data packet with an error packet, an empty packet, or a cut packet followed by an empty
    // one.
    if (reply.hasData) {
        if (faulty && kind == Fault::Kind::IoErrorData) {
            in_.push_back({{}, true});
        } else if (faulty && kind == Fault::Kind::ZeroLengthData) {
            in_.push_back({});
        } else if (faulty && kind == Fault::Kind::ShortData) {
            reply.data.resize(std::min(reply.data.size(), f->bytes));
            in_.push_back({reply.data});
            // After the cut data, an extra zero-length packet ends the data phase before the
            // status.
            in_.push_back({});
        } else {
            in_.push_back({std::move(reply.data)});
        }
    }
    // A Status fault changes only the status byte; an IoErrorStatus fault queues an error packet
    // in its place.
    if (faulty && kind == Fault::Kind::Status) reply.status = f->status;
    if (faulty && kind == Fault::Kind::IoErrorStatus)
        in_.push_back({{}, true});
    else
        in_.push_back({{reply.status}});
    cv_.notify_all();
}

SimScanner::Reply SimScanner::Good(std::vector<uint8_t> data, bool hasData) {
    Reply r;
    r.data = std::move(data);
    r.hasData = hasData;
    r.status = kGood;
    return r;
}

SimScanner::Reply SimScanner::Check(uint8_t key, uint8_t asc, uint8_t ascq) {
    sense_ = {key, asc, ascq};
    Reply r;
    // A data-in command ends its data phase at once with a zero-length transfer.
    const uint8_t op = cdb_[0];
    // REQUEST SENSE, document check, INQUIRY and READ(10) are the data-in commands here. SET
    // WINDOW and SEND(10) get no data packet.
    r.hasData = op == 0x03 || op == 0x08 || op == 0x12 || op == 0x28;
    r.status = kCheckCondition;
    return r;
}

SimScanner::Reply SimScanner::Run(const std::vector<uint8_t>& cdb, const std::vector<uint8_t>& dataOut) {
    switch (cdb[0]) {
        case 0x00:  // TEST UNIT READY
            return Good();
        case 0x03: {  // REQUEST SENSE
            std::vector<uint8_t> s(22, 0);
            // Fixed-format sense data: the key in byte 2, additional length 14 in byte 7, and ASC
            // and ASCQ in bytes 12 and 13.
            s[0] = 0x70;
            s[2] = sense_[0];
            s[7] = 14;
            s[12] = sense_[1];
            s[13] = sense_[2];
            // Reading the sense clears it, so a second REQUEST SENSE reports no error.
            sense_ = {};
            // Cut to the allocation length in byte 4; a length of 0 gives an empty data packet.
            s.resize(std::min<size_t>(s.size(), cdb[4]));
            return Good(std::move(s), true);
        }
        case 0x12: {  // INQUIRY; the revision is the running firmware's
            std::vector<uint8_t> q = inquiry_;
            std::copy(memory_.Revision().begin(), memory_.Revision().end(), q.begin() + 32);
            q.resize(std::min<size_t>(q.size(), cdb[4]));
            return Good(std::move(q), true);
        }
        case 0x08: {  // document check: paper in the feeder
            // A single byte: 1 while at least one feeder page waits.
            const uint8_t paper = config_.feeder.empty() ? 0 : 1;
            return Good({paper}, true);
        }
        case 0x16:  // RESERVE UNIT
            reserved_ = true;
            return Good();
        case 0x17:  // RELEASE UNIT: unread image data is dropped
            reserved_ = false;
            // Drops the running job and any image bytes a test queued.
            job_.reset();
            image_.clear();
            return Good();
        case 0x1B: {  // SCAN
            if (!window_) return Check(0x05, 0x2C, 0x00);  // command sequence error
            const SimImage* paper = &config_.glass;
            if (window_->feeder) {
                if (config_.feeder.empty()) return Check(0x02, 0x3A, 0x00);  // no paper
                // The job keeps a reference to its paper, so the page is moved into page_, which
                // stays put while the job lives. Scanning takes the page off the feeder.
                page_ = std::move(config_.feeder.front());
                config_.feeder.erase(config_.feeder.begin());
                paper = &page_;
            }
            // The job copies the gamma tables now; tables sent later apply only from the next
            // SCAN.
            job_ = std::make_unique<SimScanJob>(*window_, *paper, config_.paperDpi, &sensor_);
            job_->SetGamma(gamma_);
            return Good();
        }
        case 0x24: {  // SET WINDOW
            auto w = SimWindow::Parse(dataOut);
            if (!w) return Check(0x05, 0x26, 0x00);  // invalid field in parameter list
            window_ = w;
            // The sensor uses this to decide whether calibration data are three-channel.
            sensor_.SetColour(w->colour);
            return Good();
        }
        case 0x31:  // OBJECT POSITION: feed the top sheet of the feeder through
            // The feed is counted even when the feeder is empty.
            if (!config_.feeder.empty()) config_.feeder.erase(config_.feeder.begin());
            ++paperFeeds_;
            return Good();
        case 0x28: return ReadData(cdb);
        case 0x2A: return SendData(cdb, dataOut);
        default: return Check(0x05, 0x20, 0x00);  // invalid command operation code
    }
}

uint8_t SimScanner::LampStatus() const {
    if (!lampOn_) return 0;
    // 0 when off, 2 while warming up, and 1 once lampWarmUpMs have passed since it was switched
    // on.
    return Now() - lampSince_ < config_.lampWarmUpMs ? 2 : 1;
}

SimScanner::Reply SimScanner::ReadData(const std::vector<uint8_t>& cdb) {
    const uint8_t type = cdb[2];
    // Image reads take a 32-bit length from bytes 6 to 9; every other type takes a 24-bit length
    // from bytes 6 to 8.
    const uint32_t length = type == 0x00 ? Be32(cdb, 6) : Be24(cdb, 6);
    if (length > kMaxTransfer) return Check(0x05, 0x24, 0x00);  // more than the device buffers
    std::vector<uint8_t> data;
    switch (type) {
        case 0x00: {  // image data: what a test queued, else the running scan
            if (!image_.empty()) {
                // Queued bytes are served before any scan. A read longer than the queue fails
                // rather than mixing in scan data.
                if (image_.size() < length) return Check(0x0B, 0x00, 0x00);
                data.assign(image_.begin(), image_.begin() + length);
                image_.erase(image_.begin(), image_.begin() + length);
                break;
            }
            // A read must fit in what the scan has left; an oversized last read is refused, not
            // shortened.
            if (!job_ || job_->BytesLeft() < length) return Check(0x0B, 0x00, 0x00);  // aborted: no such data
            data.reserve(length);
            // The job yields exactly length bytes here, since BytesLeft covered them.
            job_->Read(length, data);
            return Good(std::move(data), true);
        }
        case 0xA0:  // lamp status
            data = {LampStatus()};
            break;
        case 0x64:  // accessory status: feeder present; the transparency unit when attached
            data = {0x01, static_cast<uint8_t>(config_.transparencyUnit ? 1 : 0), 0, 0, 0, 0, 0, 0};
            break;
        default:
            // The memory model is asked first, with the qualifier taken from bytes 4 and 5. Only
            // types it does not answer go to the sensor, and a type neither answers is an invalid
            // field.
            if (auto r = memory_.Read(type, cdb[3], static_cast<uint16_t>((cdb[4] << 8) | cdb[5]), length)) {
                if (!r->ok) return Check(r->key, r->asc, r->ascq);
                data = std::move(r->data);
                break;
            }
            if (auto d = sensor_.Read(type, length)) {  // calibration and correction data
                data = std::move(*d);
                break;
            }
            return Check(0x05, 0x24, 0x00);  // invalid field in command block
    }
    // No answer is longer than the requested length.
    data.resize(std::min<size_t>(data.size(), length));
    return Good(std::move(data), true);
}

SimScanner::Reply SimScanner::SendData(const std::vector<uint8_t>& cdb, const std::vector<uint8_t>& data) {
    const uint8_t type = cdb[2];
    const uint16_t qualifier = static_cast<uint16_t>((cdb[4] << 8) | cdb[5]);
    // Every send is kept for LastSent, even one that then fails.
    sent_[type] = data;
    // Types the memory model takes stop here; the sensor and gamma tables never see them.
    if (auto r = memory_.Send(type, cdb[3], qualifier, data)) return r->ok ? Good() : Check(r->key, r->asc, r->ascq);
    // The sensor's result is ignored: it keeps only its own types, and the gamma and lamp checks
    // below still run.
    sensor_.Send(type, qualifier, data);
    // Qualifiers 0 to 2 pick a channel; other qualifiers are kept only in sent_.
    if (type == 0x81 && qualifier < 3) gamma_[qualifier] = data;
    if (type == 0xA0 && !data.empty()) {
        // 0 lamp off, 1 lamp on; 3 and 4 switch the transparency unit's lamp on and off.
        if (data[0] == 3 || data[0] == 4) {
            // Without a transparency unit, its lamp commands are an invalid field.
            if (!config_.transparencyUnit) return Check(0x05, 0x26, 0x00);
            transparencyLamp_ = data[0] == 3;
            return Good();
        }
        const bool on = data[0] != 0;
        // Switching the lamp on restarts the warm-up; switching on a lamp that is already lit does
        // not.
        if (on && !lampOn_) lampSince_ = Now();
        lampOn_ = on;
    }
    return Good();
}

std::optional<Fault> SimScanner::TakeFault(uint8_t opcode, int dataType) {
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        const Fault& f = it->fault;
        // A negative opcode or data type in a fault matches any command.
        if (f.opcode >= 0 && f.opcode != opcode) continue;
        if (f.dataType >= 0 && f.dataType != dataType) continue;
        ++it->seen;
        // A fault with nth 0 fires on every match and stays in the list.
        if (f.nth == 0) return f;
        // Otherwise the fault fires once, on its nth match, and is removed; nth 3 lets two matches
        // pass. A match that does not fire lets the loop go on, so later faults may fire on, or
        // count, the same command.
        if (it->seen == f.nth) {
            Fault fired = f;
            faults_.erase(it);
            return fired;
        }
    }
    return std::nullopt;
}

IoResult SimScanner::BulkIn(int index, size_t max, uint32_t timeoutMs, std::vector<uint8_t>& out,
                            const std::function<bool()>& alive, uint64_t link) {
    out.resize(max);
    IoResult r = BulkIn(index, out.data(), max, timeoutMs, alive, link);
    // The vector keeps only the bytes delivered and is empty on any failure.
    out.resize(r.ok() ? r.count : 0);
    return r;
}

IoResult SimScanner::BulkIn(int index, uint8_t* out, size_t max, uint32_t timeoutMs,
                            const std::function<bool()>& alive, uint64_t link) {
    using namespace std::chrono;
    std::unique_lock lock(mutex_);
    ++transfers_;
    if (!plugged_) return {IoStatus::NoDevice, 0};
    if (index != config_.index) return {IoStatus::Failed, 0};
    const auto deadline = steady_clock::now() + milliseconds(timeoutMs);
    for (;;) {
        // Rechecked after every wait, since Unplug wakes the waiters.
        if (!plugged_) return {IoStatus::NoDevice, 0};
        // A reader whose driver has hung up (it cancelled the transfer) takes
        // nothing: the replies belong to the command that came after.
        if (alive && !alive()) return {IoStatus::Timeout, 0};
        // Nothing will come for a link whose command has ended.
        if (link != owner_) return {IoStatus::Failed, 0};
        const auto now = steady_clock::now();
        const bool held = heldForever_ || now < heldUntil_;
        // Replies are handed out only when present and not held by a stall.
        if (!in_.empty() && !held) break;
        if (now >= deadline) return {IoStatus::Timeout, 0};
        // Wakes at least every 20 ms so a stop seen only through alive is noticed, and sooner when
        // a timed stall ends first.
        auto wake = std::min(deadline, now + milliseconds(20));
        if (!heldForever_ && held) wake = std::min(wake, heldUntil_);
        cv_.wait_until(lock, wake);
    }
    Packet& p = in_.front();
    // An error packet fails one transfer and is consumed.
    if (p.error) {
        in_.pop_front();
        return {IoStatus::Failed, 0};
    }
    // A packet larger than max is delivered over several reads. A zero-length packet returns Ok
    // with 0 bytes and is removed.
    const size_t n = std::min(max, p.bytes.size() - p.offset);
    if (n) std::memcpy(out, p.bytes.data() + p.offset, n);
    p.offset += n;
    if (p.offset == p.bytes.size()) in_.pop_front();
    return {IoStatus::Ok, n};
}

void SimScanner::QueueImageData(std::span<const uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    // Queued bytes go, in order, to image reads before any scan job's data.
    image_.insert(image_.end(), bytes.begin(), bytes.end());
}

void SimScanner::AddFault(const Fault& f) {
    std::lock_guard lock(mutex_);
    faults_.push_back({f, 0});
}

void SimScanner::ClearFaults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
    // Also releases replies held by a stall.
    heldForever_ = false;
    heldUntil_ = {};
    cv_.notify_all();
}

void SimScanner::Record(CommandRecord record) {
    // Runs with mutex_ held, as every caller of Record holds it.
    if (transcriptSink_) transcriptSink_(record);
    // Once the transcript passes 20000 entries, the oldest 2000 go at once, leaving 18001.
    transcript_.push_back(std::move(record));
    // A simulator that serves for hours keeps the last commands only.
    if (transcript_.size() > kTranscriptMax) transcript_.erase(transcript_.begin(), transcript_.begin() + kTranscriptMax / 10);
}

void SimScanner::SetTranscriptSink(std::function<void(const CommandRecord&)> sink) {
    std::lock_guard lock(mutex_);
    transcriptSink_ = std::move(sink);
}

std::vector<CommandRecord> SimScanner::Transcript() const {
    std::lock_guard lock(mutex_);
    return transcript_;
}

void SimScanner::ClearTranscript() {
    std::lock_guard lock(mutex_);
    transcript_.clear();
}

uint64_t SimScanner::TransferCount() const {
    std::lock_guard lock(mutex_);
    return transfers_;
}

void SimScanner::Unplug() {
    std::lock_guard lock(mutex_);
    plugged_ = false;
    // Pending replies are lost, while owner_ stays as it was.
    in_.clear();
    awaitingData_ = false;
    cv_.notify_all();
}

void SimScanner::Replug(int index) {
    std::lock_guard lock(mutex_);
    plugged_ = true;
    // The device may come back on a different index; its next command gets a unit attention.
    config_.index = index;
    in_.clear();
    awaitingData_ = false;
    unitAttention_ = true;  // power on / reset
}

void SimScanner::SetFeeder(std::vector<SimImage> pages) {
    std::lock_guard lock(mutex_);
    config_.feeder = std::move(pages);
}

size_t SimScanner::FeederPages() const {
    std::lock_guard lock(mutex_);
    return config_.feeder.size();
}

bool SimScanner::LampOn() const {
    std::lock_guard lock(mutex_);
    return lampOn_;
}

void SimScanner::SaveIfChanged() {
    if (!memory_.Dirty() || stateFile_.empty()) return;
    std::string error;
    // Save errors go to stderr. The dirty flag is cleared either way, so the next save waits for a
    // new change.
    if (!memory_.SaveState(stateFile_, error)) std::fprintf(stderr, "tq482-sim: %s\n", error.c_str());
    memory_.ClearDirty();
}

bool SimScanner::UseStateFile(const std::filesystem::path& file, std::string& error) {
    std::lock_guard lock(mutex_);
    std::error_code ec;
    if (std::filesystem::exists(file, ec)) {
        if (!memory_.LoadState(file, error)) return false;
    } else if (!memory_.SaveState(file, error)) {  // a place that cannot be written shows now
        return false;
    }
    stateFile_ = file;
    // On either path, memory and file now agree.
    memory_.ClearDirty();
    return true;
}

bool SimScanner::LoadPhoneBook(std::span<const uint8_t> bytes, std::string& error) {
    std::lock_guard lock(mutex_);
    if (!memory_.LoadPhoneBook(bytes, error)) return false;
    // With a state file in use, a loaded phone book is saved at once.
    SaveIfChanged();
    return true;
}

std::vector<uint8_t> SimScanner::Nvram() const {
    std::lock_guard lock(mutex_);
    return {memory_.Nvram().begin(), memory_.Nvram().end()};
}

std::vector<uint8_t> SimScanner::PhoneBook() const {
    std::lock_guard lock(mutex_);
    return {memory_.PhoneBook().begin(), memory_.PhoneBook().end()};
}

PanelState SimScanner::Panel() const {
    std::lock_guard lock(mutex_);
    return memory_.Panel();
}

std::string SimScanner::Revision() const {
    std::lock_guard lock(mutex_);
    return memory_.Revision();
}

uint32_t SimScanner::FirmwareDownloads() const {
    std::lock_guard lock(mutex_);
    return memory_.FirmwareDownloads();
}

void SimScanner::SetAcceptsFirmware(bool accepts) {
    std::lock_guard lock(mutex_);
    memory_.SetAcceptsFirmware(accepts);
}

void SimScanner::SetDirectoryLengths(uint32_t first, uint32_t second) {
    std::lock_guard lock(mutex_);
    memory_.SetDirectoryLengths(first, second);
}

void SimScanner::SetPanelTextLength(uint16_t length) {
    std::lock_guard lock(mutex_);
    memory_.SetPanelTextLength(length);
}

uint8_t SimScanner::AsicRegister(uint16_t address) const {
    std::lock_guard lock(mutex_);
    return memory_.AsicRegister(address);
}

bool SimScanner::TransparencyLampOn() const {
    std::lock_guard lock(mutex_);
    return transparencyLamp_;
}

uint32_t SimScanner::PaperFeeds() const {
    std::lock_guard lock(mutex_);
    return paperFeeds_;
}

std::optional<ButtonReport> ButtonReportFor(const std::string& name) {
    if (name == "scan") return ButtonReport{1, 0x00, 0x10};
    if (name == "cancel") return ButtonReport{1, 0x04, 0x00};
    if (name == "checksum") return ButtonReport{1, 0x02, 0x00};
    if (name == "applist") return ButtonReport{1, 0x10, 0x00};
    // "scan:N" takes one or two digits giving 0 to 15; "scan:12" gives 0x20 | 12 = 0x2C.
    if (name.rfind("scan:", 0) == 0 && name.size() > 5 && name.size() <= 7) {
        int entry = 0;
        for (char c : name.substr(5)) {
            if (c < '0' || c > '9') return std::nullopt;
            entry = entry * 10 + (c - '0');
        }
        if (entry > 15) return std::nullopt;
        return ButtonReport{1, 0x00, static_cast<uint8_t>(0x20 | entry)};
    }
    return std::nullopt;
}

bool SimScanner::PressButton(const std::string& name) {
    const auto report = ButtonReportFor(name);
    if (!report) return false;
    std::lock_guard lock(mutex_);
    // At most 64 reports wait; a full queue drops the oldest.
    if (buttons_.size() == 64) buttons_.pop_front();
    buttons_.push_back(*report);
    cv_.notify_all();
    return true;
}

std::optional<ButtonReport> SimScanner::TakeButtonReport(uint32_t timeoutMs) {
    std::unique_lock lock(mutex_);
    // Waits up to timeoutMs for a report and returns empty if none came.
    cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !buttons_.empty(); });
    if (buttons_.empty()) return std::nullopt;
    const ButtonReport r = buttons_.front();
    buttons_.pop_front();
    return r;
}

size_t SimScanner::PendingButtonReports() const {
    std::lock_guard lock(mutex_);
    return buttons_.size();
}

std::vector<uint8_t> SimScanner::LastSent(uint8_t dataType) const {
    std::lock_guard lock(mutex_);
    auto it = sent_.find(dataType);
    // A data type that was never sent gives an empty vector.
    return it == sent_.end() ? std::vector<uint8_t>{} : it->second;
}

}  // namespace tq482::sim
