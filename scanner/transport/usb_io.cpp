/*
 * Runs one device transaction at a time over a freshly opened bulk pipe: find and open the first
 * supported device, write the 10-byte command block, move any data, then read the status byte. A
 * CHECK CONDITION byte is followed by REQUEST SENSE, mapped by MapSenseData; a failed or
 * unfinished transfer is drained and the endpoints reset before returning. Finish records each
 * outcome in the error state and traces it, and the pipe is released when the transaction returns.
 */
#include "scanner/transport/usb_io.h"

#include <vector>

#include "platform/clock/clock.h"
#include "scanner/transport/cobalt_trace.h"
#include "scanner/transport/command_block.h"
#include "scanner/transport/sense.h"

namespace tq482::scanner {

using platform::usb::BulkPipe;
using platform::usb::IoResult;
using platform::usb::IoStatus;

namespace {
constexpr uint8_t kGoodByte = 0x00;
constexpr uint8_t kCheckConditionByte = 0x02;
}  // namespace

UsbIo::UsbIo(std::shared_ptr<platform::usb::Bus> bus, const DeviceTable& table)
    : bus_(bus ? std::move(bus) : platform::usb::DefaultBus()), table_(table) {}

UsbIo::~UsbIo() = default;

UsbIo::Found UsbIo::FindDevice() {
    using platform::usb::InterfaceKind;
    Found result;
    // Indices run from 0 to kMaxDeviceIndex inclusive, and the first device that is supported and
    // opens wins.
    for (int n = 0; n <= platform::usb::kMaxDeviceIndex; ++n) {
        const auto d = bus_->Describe(n, InterfaceKind::Vendor);
        if (!d || !table_.Supports(d->vendorId, d->productId)) continue;  // not ours: never opened
        auto pipe = bus_->OpenInterface(n, InterfaceKind::Vendor);
        if (!pipe) {
            // Ours, but it cannot be had: say why, unless a later one can.
            const IoStatus why = bus_->LastOpenFailure();
            // Denied always overwrites the reason, Busy only replaces "no device": with device 0
            // busy and device 1 denied the result is no permission, and the other way round too.
            if (why == IoStatus::Denied) result.failure = kStatusNoPermission;
            if (why == IoStatus::Busy && result.failure == kStatusNoDevice) result.failure = kStatusDeviceBusy;
            CobaltTrace("FindDevice: %s cannot be opened (%s)\n", bus_->PathOf(n).c_str(),
                        why == IoStatus::Denied ? "no permission" : why == IoStatus::Busy ? "busy" : "gone");
            continue;
        }
        // A device that no longer matches is dropped and the search goes on without changing the
        // reason.
        const auto opened = pipe->Descriptor();  // the same device, unless it was replugged meanwhile
        if (table_.Supports(opened.vendorId, opened.productId)) return {std::move(pipe), bus_->PathOf(n), opened.productId};
    }
    return result;
}

std::unique_ptr<BulkPipe> UsbIo::OpenDevice(uint8_t* openFailure) {
    Found f = FindDevice();
    if (openFailure) *openFailure = f.failure;
    // The search runs outside the mutex; only the recorded product id and path are guarded, and
    // they are overwritten on every open, found or not.
    std::lock_guard lock(deviceMutex_);
    m_UsbProductId = f.productId;
    pUSBIOName = f.path;
    return std::move(f.pipe);
}

uint16_t UsbIo::UsbProductId() const {
    std::lock_guard lock(deviceMutex_);
    return m_UsbProductId;
}

std::string UsbIo::DeviceName() const {
    std::lock_guard lock(deviceMutex_);
    return pUSBIOName;
}

// Records both codes, replacing whatever the last transaction left, and returns the status so
// callers can return it directly.
uint8_t UsbIo::Finish(const char* who, uint8_t status, uint32_t detail) {
    Set(status, detail);
    CobaltTrace("      %s out, byErrCode = %d, dwErrCode = %d\n", who, status, detail);
    return status;
}

uint8_t UsbIo::FailureStatus(IoStatus s) {
    switch (s) {
        case IoStatus::NoDevice: return kStatusNoDevice;
        case IoStatus::Cancelled: return kStatusCancelled;
        case IoStatus::Denied: return kStatusNoPermission;
        case IoStatus::Busy: return kStatusDeviceBusy;
        default: return kStatusSystemError;
    }
}

// Callers treat any nonzero result as failure, so kStatusGood is the only success value; a partial
// write counts as a short write.
uint8_t UsbIo::WriteAll(BulkPipe& pipe, const void* data, size_t length) {
    IoResult r = pipe.Write(data, length, timeouts_.writeMs);
    if (!r.ok()) return FailureStatus(r.status);
    return r.count < length ? kStatusShortWrite : kStatusGood;
}

void UsbIo::Resync(BulkPipe& pipe) {
    std::vector<uint8_t> sink(64 * 1024);
    // Drains at most 64 reads of 64 KiB, stopping at the first failed one, such as a timeout once
    // the device has nothing left.
    for (int i = 0; i < 64; ++i) {
        IoResult r = pipe.Read(sink.data(), sink.size(), timeouts_.resyncMs);
        if (!r.ok()) break;
    }
    // Whatever the device still held is gone now; resetting both endpoints
    // also drops a half-sent packet and a halt, so the next command block
    // starts on a clean pipe even if the device answers late.
    pipe.ResetEndpoints();
}

bool UsbIo::TakeFeedBack(BulkPipe& pipe, uint8_t& status, uint32_t& detail) {
    uint8_t byte = 0;
    IoResult r = pipe.Read(&byte, 1, timeouts_.readMs);
    if (r.ok() && r.count == 0) r = pipe.Read(&byte, 1, timeouts_.readMs);  // a stray zero-length transfer
    // Returns false only when no status byte arrived; a byte that reports failure still returns
    // true with the status filled in.
    if (!r.ok() || r.count != 1) {
        status = r.ok() ? uint8_t{kStatusSystemError} : FailureStatus(r.status);
        detail = 0;
        return false;
    }
    if (byte == kGoodByte) {
        status = 0;
        detail = 0;
        return true;
    }
    if (byte == kCheckConditionByte) {
        RequestSense(pipe, status, detail);
        return true;
    }
    CobaltTrace("TakeFeedBack: status byte 0x%02X\n", byte);
    // Any other status byte counts as not ready.
    status = kStatusNotReady;
    detail = kDetailNotReady;
    return true;
}

void UsbIo::RequestSense(BulkPipe& pipe, uint8_t& status, uint32_t& detail) {
    // Six command bytes padded to the 10-byte block, asking for the 22-byte sense data.
    const uint8_t cmd[6] = {kRequestSense, 0, 0, 0, kSenseLength, 0};
    CommandBlock cb(cmd, sizeof cmd);
    detail = 0;
    status = WriteAll(pipe, cb.bytes.data(), cb.bytes.size());
    if (status != kStatusGood) return;
    ZN_SenseData sense{};
    IoResult r = pipe.Read(&sense, sizeof sense, timeouts_.readMs);
    // A failed or short sense read leaves the transfer failure as the status and resyncs, so no
    // mapped sense is reported.
    if (!r.ok()) {
        status = FailureStatus(r.status);
        Resync(pipe);
        return;
    }
    if (r.count < sizeof sense) {
        status = kStatusShortRead;
        Resync(pipe);
        return;
    }
    uint8_t ignored = 0;
    // One more byte after the sense data is read and dropped; its result does not reach the
    // status.
    pipe.Read(&ignored, 1, timeouts_.readMs);
    const MappedSense m = MapSenseData(sense);
    status = m.byErrorCode;
    detail = m.dwErrorCode;
}

void UsbIo::EndShortRead(BulkPipe& pipe, uint8_t& status, uint32_t& detail) {
    uint8_t s = 0;
    uint32_t d = 0;
    // The device follows an early end with its status; a CHECK CONDITION
    // says why, anything else leaves the short read as the reason.
    if (TakeFeedBack(pipe, s, d)) {
        // Good or not-ready feedback (not-ready also covers unknown status bytes) does not explain
        // the early end, so it falls through to the short-read status.
        if (s != kStatusGood && s != kStatusNotReady) {
            status = s;
            detail = d;
            return;
        }
    } else if (s == kStatusNoDevice) {
        status = s;
        detail = 0;
        return;
    } else {
        Resync(pipe);
    }
    status = kStatusShortRead;
    detail = 0;
}

uint8_t UsbIo::OutWithoutIntermediateData(const uint8_t* cmd, size_t count) {
    CommandBlock cb(cmd, count);
    uint8_t openFailure = kStatusNoDevice;
    auto pipe = OpenDevice(&openFailure);
    if (!pipe) return Finish("OutWithoutIntermediateData", openFailure, 0);
    if (uint8_t s = WriteAll(*pipe, cb.bytes.data(), cb.bytes.size()))
        return Finish("OutWithoutIntermediateData", s, 0);
    platform::SleepMs(1);  // give the device a moment before the status read
    uint8_t status = 0;
    uint32_t detail = 0;
    TakeFeedBack(*pipe, status, detail);
    return Finish("OutWithoutIntermediateData", status, detail);
}

uint8_t UsbIo::OutWithIntermediateData(const uint8_t* cmd, size_t count, const void* data, size_t length) {
    CommandBlock cb(cmd, count);
    uint8_t openFailure = kStatusNoDevice;
    auto pipe = OpenDevice(&openFailure);
    if (!pipe) return Finish("OutWithIntermediateData", openFailure, 0);
    // Command block and data are separate writes; either failing ends the transaction with that
    // write's status.
    if (uint8_t s = WriteAll(*pipe, cb.bytes.data(), cb.bytes.size())) return Finish("OutWithIntermediateData", s, 0);
    if (uint8_t s = WriteAll(*pipe, data, length)) return Finish("OutWithIntermediateData", s, 0);
    uint8_t status = 0;
    uint32_t detail = 0;
    TakeFeedBack(*pipe, status, detail);
    return Finish("OutWithIntermediateData", status, detail);
}

uint8_t UsbIo::InWithIntermediateData(const uint8_t* cmd, size_t count, void* buffer, size_t length) {
    CommandBlock cb(cmd, count);
    uint8_t openFailure = kStatusNoDevice;
    auto pipe = OpenDevice(&openFailure);
    if (!pipe) return Finish("InWithIntermediateData", openFailure, 0);
    if (uint8_t s = WriteAll(*pipe, cb.bytes.data(), cb.bytes.size())) return Finish("InWithIntermediateData", s, 0);
    uint8_t status = 0;
    uint32_t detail = 0;
    // The whole length is asked for in one read with no stop token, unlike the pieces of
    // UsbDataIo::ReadDataPhase.
    IoResult r = pipe->Read(buffer, length, timeouts_.readMs);
    if (!r.ok()) {
        Resync(*pipe);
        return Finish("InWithIntermediateData", FailureStatus(r.status), 0);
    }
    // Less than asked for means the device ended early; EndShortRead then decides the status.
    if (r.count < length)
        EndShortRead(*pipe, status, detail);
    else
        TakeFeedBack(*pipe, status, detail);
    return Finish("InWithIntermediateData", status, detail);
}

}  // namespace tq482::scanner
