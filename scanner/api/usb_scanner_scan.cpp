// The scan cycle of UsbScanner: parameters and SET WINDOW, start, line
// delivery, stop and cancel, and the feeder check.
#include <algorithm>

#include "platform/clock/clock.h"
#include "scanner/api/usb_scanner.h"
#include "scanner/transport/cobalt_trace.h"
#include "scanner/transport/command_block.h"
#include "scanner/transport/driver_lock.h"

namespace tq482::scanner {
namespace {

constexpr uint16_t kFlagChannelGain = 0x8000;
constexpr uint16_t kFlagWidth300 = 0x4000;
constexpr uint16_t kFlagDescriptor49 = 0x0010;

bool BitsFitMode(uint8_t mode, uint8_t bits) {
    switch (mode) {
        case 0:
        case 1: return bits == 1;
        case 2:
        case 3: return bits == 8 || bits == 16;
        case 4: return bits == 24 || bits == 48;
        default: return false;
    }
}

// Device lines the scan delivers: the window length plus a margin.
uint64_t DeviceLines(const ScanParameter& p, uint16_t res) { return (uint64_t{p.Length300} + 6) * res / 300; }

// Lines and Length300 describe one length at two resolutions. A caller may
// round either way from either side, so they agree within one line at the
// coarser of the two; anything further apart scans a window that is not the
// image the caller reads.
bool LengthMatchesLines(const ScanParameter& p) {
    const int64_t diff = int64_t{p.Lines} * 300 - int64_t{p.Length300} * p.YResolution;
    return (diff < 0 ? -diff : diff) < std::max<int64_t>(300, p.YResolution);
}

}  // namespace

std::shared_ptr<ScanSession> UsbScanner::Session() {
    std::lock_guard lock(sessionMutex_);
    return session_;
}

// Checks the caller's record and works out the scan state, before any I/O.
bool UsbScanner::ValidateAndDerive(const ScanParameter& p, DeviceExtension& ext, uint8_t& status) const {
    status = kStatusBadParameter;
    if (p.ImageMode > 4) {
        status = kStatusBadImageMode;
        return false;
    }
    if (p.XResolution == 0 || p.YResolution == 0 || p.Lines == 0 || p.PixelsPerLine == 0) return false;
    if (!BitsFitMode(p.ImageMode, p.BitsPerPixel)) return false;
    if (!LengthMatchesLines(p)) return false;
    ext.wScanSource = p.ScanSource;
    if (p.ImageMode < 2) {
        ext.wImageMode = 2;
        ext.byDeviceBits = 8;
    } else {
        ext.wImageMode = p.ImageMode;
        ext.byDeviceBits = p.BitsPerPixel;
    }
    if (p.ScanSource == 1) {
        ext.wScanRes = (Devices().IsGuarded(UsbProductId()) && ext.wImageMode <= 2 && p.XResolution > 150) ? 300 : 150;
    } else {
        ext.wScanRes = p.XResolution > 300 ? 600 : p.XResolution > 200 ? 300 : p.XResolution > 150 ? 200 : 150;
    }
    const uint8_t* q = inquiry_.data();
    uint32_t align = ext.wImageMode == 2 ? q[0x37] : q[0x36];
    if (align == 0) align = 1;  // a device that states no alignment needs none
    const uint64_t res = ext.wScanRes;
    uint64_t rawWidth = (p.Flags & kFlagWidth300) ? p.Width300 * res / 300 : p.PixelsPerLine * res / p.XResolution;
    const uint64_t rawLength = uint64_t{p.Lines} * res / p.YResolution;
    if (rawWidth == 0 || rawLength == 0) return false;
    if (rawLength > DeviceLines(p, ext.wScanRes)) return false;  // the device would run out of lines
    uint64_t pad = 0;
    if (rawWidth % align) {
        pad = align - rawWidth % align;
        rawWidth += pad;
    }
    const uint64_t rawLineBytes = rawWidth * ext.byDeviceBits / 8;
    const uint64_t lines = DeviceLines(p, ext.wScanRes) * (p.ScanSource == 4 ? 2 : 1);
    // The window descriptor carries line bytes and line count in 24 bits.
    if (rawLineBytes == 0 || rawLineBytes > 0xFFFFFF || lines > 0xFFFFFF || rawWidth > 0xFFFF) return false;
    const uint64_t slotBytes = rawLineBytes * kLinesPerRead;
    const uint64_t slots = std::min<uint64_t>(kMaxSlots, kRingBytes / slotBytes);
    if (slots < 2) return false;
    ext.wRawWidth = static_cast<uint32_t>(rawWidth);
    ext.wRawLength = static_cast<uint32_t>(rawLength);
    ext.dwPadPixels = static_cast<uint32_t>(pad);
    ext.dwRawLineBytes = static_cast<uint32_t>(rawLineBytes);
    ext.dwWorkLineBytes = p.PixelsPerLine * ext.byDeviceBits / 8u;
    ext.dwOutLineBytes = p.PixelsPerLine * p.BitsPerPixel / 8u;
    ext.dwSlotCount = static_cast<uint32_t>(slots);
    if (ext.dwOutLineBytes == 0) return false;
    return true;
}

bool UsbScanner::SetScanParameter(ScanParameter* p) {
    if (!p) return Fail(kStatusBadParameter);
    DeviceExtension ext = ext_;
    uint8_t status = 0;
    if (!ValidateAndDerive(*p, ext, status)) {
        CobaltTrace("SetScanParameter: parameters refused, status %d\n", status);
        return Fail(status);
    }
    if (resetColorFilter_) p->ColorFilter = 0;
    ext_.bMatrixSent = false;
    param_ = *p;
    windowSent_ = false;

    if (p->ScanSource == 1) {
        platform::SleepMs(500);
        uint8_t paper = 0;
        if (!GetADFStatus(&paper)) return false;
        if (!paper) return Fail(kStatusBadParameter);
    }
    platform::SleepMs(500);
    uint8_t lamp = 0;
    if (ReadData10(0xA0, 1, 0, &lamp) != 0) return Fail(kStatusNotReady);
    if (lamp == 0) {
        LampOn();
        return Fail(kStatusLampWarming);
    }
    if (lamp == 2) return Fail(kStatusLampWarming);

    ext.bSpeedMode = false;
    ext.bMatrixSent = false;
    ext_ = ext;
    platform::SleepMs(1000);
    window_ = SetWindowData();
    if (!SendWindow()) return false;
    windowSent_ = true;
    return true;
}

bool UsbScanner::SendWindow() {
    const uint8_t cmd[10] = {kSetWindow, 0, 0, 0, 0, 0, 0, 0, 70, 0};
    return OutWithIntermediateData(cmd, sizeof cmd, window_.data(), window_.size()) == 0;
}

std::array<uint8_t, 70> UsbScanner::SetWindowData() const {
    std::array<uint8_t, 70> d{};
    PutBe16(&d[6], 62);
    uint8_t* w = &d[8];
    const ScanParameter& p = param_;
    const uint16_t res = ext_.wScanRes;
    PutBe16(w + 2, res);
    PutBe16(w + 4, res);
    PutBe32(w + 6, uint32_t{p.Left} * 4);
    PutBe32(w + 10, uint32_t{p.Top} * 4);
    // On the flatbed the alignment pixels are the last ones of each line and
    // the window takes them in. On the other sources they come first, and the
    // device can put them there only if the window is the width asked for
    // (the line length, bytes 45-46, still includes them).
    const uint32_t windowPixels = ext_.wScanSource == 0 ? ext_.wRawWidth : ext_.wRawWidth - ext_.dwPadPixels;
    PutBe32(w + 14, (windowPixels * 300 / res) * 4);
    PutBe32(w + 18, uint32_t{p.Length300} * 4 + 24);
    w[22] = static_cast<uint8_t>(p.Brightness + 128);
    w[23] = 128;
    w[24] = static_cast<uint8_t>(p.Contrast + 128);
    static constexpr uint8_t kComposition[5] = {0, 1, 2, 2, 5};
    w[25] = kComposition[std::min<uint16_t>(ext_.wImageMode, 4)];
    w[26] = (ext_.byDeviceBits == 16 || ext_.byDeviceBits == 48) ? 12 : 8;
    uint16_t pattern = 0xFFFF;
    if (ext_.wImageMode == 0) {
        pattern = 0;
    } else if (ext_.wImageMode == 1) {
        const uint8_t count = cachedEx_.HalftoneCount;
        const uint8_t chosen = (p.HalftonePattern == 0 || p.HalftonePattern > count) ? count + 1 : p.HalftonePattern;
        pattern = static_cast<uint16_t>(chosen - 1);
    }
    PutBe16(w + 27, pattern);
    w[29] = p.Invert ? 0x83 : 0x03;
    PutBe16(w + 34, p.ExtraWord);
    w[40] = 0xFF;
    w[41] = 0x14;
    uint8_t b42 = 0x40 | p.WindowFlags;
    if (p.ScanSource == 1 || p.ScanSource == 4 || p.ScanSource == 5) b42 |= 0x80;
    if (ext_.wImageMode == 4) {
        b42 |= 0x20;
    } else {
        static constexpr uint8_t kFilter[4] = {0x30, 0x08, 0x10, 0x18};
        b42 |= kFilter[p.ColorFilter < 4 ? p.ColorFilter : 0];
    }
    w[42] = b42;
    w[43] = p.Highlight;
    w[44] = p.Shadow;
    const uint32_t lineBytes = ext_.dwRawLineBytes;
    const uint32_t lines = static_cast<uint32_t>(DeviceLines(p, res) * (p.ScanSource == 4 ? 2 : 1));
    PutBe16(w + 45, static_cast<uint16_t>(lineBytes));
    PutBe16(w + 47, static_cast<uint16_t>(lines));
    w[49] = (ext_.wScanSource == 2 ? 0x80 : 0) | ((p.Flags & kFlagDescriptor49) ? 0x04 : 0);
    const bool gains = (p.Flags & kFlagChannelGain) && (cachedEx_.CapsA & 0x2);
    for (int c = 0; c < 3; ++c) PutBe16(w + 51 + 2 * c, gains ? p.ChannelGain[c] : 100);
    w[57] = p.ScanSource == 5 ? 0x08 : p.ScanSource == 4 ? 0x10 : 0;
    w[59] = static_cast<uint8_t>(lineBytes >> 16);
    w[60] = static_cast<uint8_t>(lines >> 16);
    w[61] = p.SampleLines;
    return d;
}

bool UsbScanner::GetADFStatus(uint8_t* paperPresent) {
    const uint8_t* q = inquiry_.data();
    if (optionBits_ & 0x20) {
        uint8_t acc[2] = {};
        if (!DetectOtherAccessories(acc, sizeof acc)) return false;
        if (!(acc[0] & 1)) {
            if (paperPresent) *paperPresent = 0;
            return true;
        }
    } else if (!(q[0x3E] & 0x74)) {
        return false;
    }
    const bool jobOpen = !DriverLock::Process().outsideJob;
    const uint8_t type = (jobOpen && Devices().IsMfp(UsbProductId()) && ext_.wScanSource == 0) ? 2 : 0;
    const uint8_t cmd[6] = {kDocumentCheck, 0, 0, type, 1, 0};
    uint8_t answer = 0;
    if (InWithIntermediateData(cmd, sizeof cmd, &answer, 1) != 0) return false;
    if (paperPresent) *paperPresent = answer;
    return true;
}

bool UsbScanner::StartScan() {
    if (std::shared_ptr<ScanSession> old = Session()) old->Stop();
    if (ReserveUnit(0) != 0) return false;
    // SetScanParameter's window was sent under a lock hold of its own; another
    // process may have set its window since.
    const uint8_t scan[6] = {kScan, 0, 0, 0, 1, static_cast<uint8_t>(ext_.bSpeedMode ? 0x80 : 0)};
    if ((windowSent_ && !SendWindow()) || OutWithoutIntermediateData(scan, sizeof scan) != 0) {
        const Codes failed = Get();
        ReleaseUnit(0);  // undo the reserve; the failure is what the caller hears
        Set(failed.byErrorCode, failed.dwErrorCode);
        return false;
    }
    ScanLayout layout;
    layout.rawLineBytes = ext_.dwRawLineBytes;
    layout.linesToRead = static_cast<uint32_t>(DeviceLines(param_, ext_.wScanRes));
    layout.slotCount = ext_.dwSlotCount;
    layout.timeoutMs = (ext_.wScanRes / 150u) * 10000u + 30000u;
    layout.padPixels = ext_.dwPadPixels;
    layout.padAtEnd = ext_.wScanSource == 0;
    layout.bytesPerPixel = std::max<uint32_t>(1, ext_.byDeviceBits / 8u);
    layout.outLineBytes = ext_.dwOutLineBytes;
    layout.format.rawWidth = ext_.wRawWidth - ext_.dwPadPixels;
    layout.format.rawLength = ext_.wRawLength;
    layout.format.pixelsPerLine = param_.PixelsPerLine;
    layout.format.lines = param_.Lines;
    layout.format.deviceBits = ext_.byDeviceBits;
    layout.format.imageMode = param_.ImageMode;
    layout.format.halftonePattern = param_.HalftonePattern;
    layout.format.outLineBytes = ext_.dwOutLineBytes;
    auto session = std::make_shared<ScanSession>(*this, layout);
    if (!session->Start()) {
        ReleaseUnit(0);
        Set(kStatusSystemError, kStatusSystemError);
        return false;
    }
    std::lock_guard lock(sessionMutex_);
    session_ = std::move(session);
    return true;
}

bool UsbScanner::ReadScan(int, uint8_t* buffer, uint32_t byteCount) {
    std::shared_ptr<ScanSession> s = Session();
    if (!s || !buffer) return false;
    return s->Read(buffer, byteCount);
}

bool UsbScanner::StopScan() {
    if (std::shared_ptr<ScanSession> s = Session()) {
        s->Stop();  // a stop running on another thread is waited for
        std::lock_guard lock(sessionMutex_);
        // The ring, the buffers and the line state go with the last holder.
        if (session_ == s) session_.reset();
    }
    return ReleaseUnit(0) == 0;
}

// Only signals: the thread that stops the scan does the join.
void UsbScanner::DoCancel() {
    if (std::shared_ptr<ScanSession> s = Session()) s->Cancel();
    ReleaseUnit(1);
}

}  // namespace tq482::scanner
