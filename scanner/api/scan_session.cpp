/*
 * Runs one scan as a producer and a consumer over a ring of slots, each holding up to 50 device
 * lines. Produce, on its own thread, waits for a free slot, fills it with one transfer and
 * publishes its line count. GetOriginalData takes slots in the same cyclic order, copies one out
 * and frees it. slotLines_ under mutex_ is the handoff, with cv_ waking either side. Refill strips
 * pad pixels and runs resampling and line processing, and Read hands out whole output lines; Start
 * must precede Read, and Stop or destruction joins the thread.
 */
#include "scanner/api/scan_session.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/clock/clock.h"
#include "scanner/transport/cobalt_trace.h"

namespace tq482::scanner {

ScanSession::ScanSession(UsbDataIo& io, const ScanLayout& layout) : io_(io), layout_(layout) {
    // Example: rawLineBytes 3000 gives 150000-byte slots; with slotCount 4 the ring is 600000
    // bytes.
    slotBytes_ = size_t{kLinesPerRead} * layout_.rawLineBytes;
}

ScanSession::~ScanSession() { Stop(); }

bool ScanSession::Start() {
    try {
        // Allocation or thread creation throws on failure; the catch turns that into false.
        ring_.assign(slotBytes_ * layout_.slotCount, 0);
        slotLines_.assign(layout_.slotCount, 0);
        raw_.resize(slotBytes_);
        thread_ = std::jthread([this](std::stop_token stop) { Produce(stop); });
        // stop_ is taken once the thread exists, so Cancel can request a stop without touching
        // thread_ while another thread joins it.
        stop_ = thread_.get_stop_source();
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

void ScanSession::Cancel() {
    cancelled_ = true;
    stop_.request_stop();  // also ends a transfer waiting in the transport
    cv_.notify_all();
}

void ScanSession::Stop() {
    std::lock_guard hold(stopMutex_);
    // joinable is false after the first join, or when Start never launched the thread, so later
    // calls return at once.
    if (!thread_.joinable()) return;
    Cancel();
    thread_.join();
}

void ScanSession::Produce(std::stop_token stop) {
    uint32_t left = layout_.linesToRead;
    uint32_t slot = 0;
    // A stop that arrives while the producer waits for a free slot wakes that wait through this
    // callback.
    std::stop_callback wake(stop, [this] { cv_.notify_all(); });
    while (left > 0 && !stop.stop_requested()) {
        {
            std::unique_lock lock(mutex_);
            // The producer only fills a slot whose count is 0, which is what lets the consumer
            // copy a full slot with the lock released.
            cv_.wait(lock, [&] { return slotLines_[slot] == 0 || stop.stop_requested(); });
            if (stop.stop_requested()) break;
        }
        const uint32_t n = std::min(kLinesPerRead, left);
        uint8_t* p = ring_.data() + size_t{slot} * slotBytes_;
        if (io_.SetReadCmd(p, n * layout_.rawLineBytes, stop) != 0) {
            CobaltTrace("ScanImageThread: read failed, %u lines left\n", left);
            std::lock_guard lock(mutex_);
            producerFailed_ = true;
            break;
        }
        {
            std::lock_guard lock(mutex_);
            slotLines_[slot] = n;
        }
        cv_.notify_all();
        left -= n;
        slot = (slot + 1) % layout_.slotCount;
    }
    std::lock_guard lock(mutex_);
    // Set on every exit (all lines read, stop, failed read), so a waiting consumer stops waiting.
    producerDone_ = true;
    cv_.notify_all();
}

uint32_t ScanSession::GetOriginalData() {
    const uint32_t start = platform::TickCount();
    std::unique_lock lock(mutex_);
    for (;;) {
        // Full slots first: they are delivered even after the producer failed.
        if (const uint32_t n = slotLines_[readSlot_]) {
            lock.unlock();
            // The copy runs unlocked; the producer will not reuse this slot until its count is
            // cleared below.
            std::memcpy(raw_.data(), ring_.data() + size_t{readSlot_} * slotBytes_, size_t{n} * layout_.rawLineBytes);
            lock.lock();
            slotLines_[readSlot_] = 0;
            readSlot_ = (readSlot_ + 1) % layout_.slotCount;
            cv_.notify_all();
            return n;
        }
        if (producerDone_ || producerFailed_) return 0;
        // Unsigned subtraction gives the elapsed ticks even across counter wraparound; the
        // time-out counts from entry, not from each wait.
        if (platform::TickCount() - start >= layout_.timeoutMs) {
            CobaltTrace("GetOriginalData: no lines within %u ms\n", layout_.timeoutMs);
            return 0;
        }
        // A 50 ms wait lets the time-out be checked even when no notification comes.
        cv_.wait_for(lock, std::chrono::milliseconds(50));
    }
}

// Takes the next block from the ring and runs it through the line processing.
bool ScanSession::Refill() {
    uint32_t n = GetOriginalData();
    if (n == 0) return false;
    const imageproc::LineFormat& f = layout_.format;
    const size_t bpp = layout_.bytesPerPixel;
    const size_t keep = size_t{f.rawWidth} * bpp;
    if (layout_.padPixels > 0) {
        // Drop the alignment pixels: the last ones on the flatbed, the first otherwise.
        const size_t skip = layout_.padAtEnd ? 0 : layout_.padPixels * bpp;
        // Lines are compacted in place. Example: rawWidth 100, 3 bytes per pixel, padPixels 4
        // gives keep 300 from 312-byte lines, with skip 12 when the pad is first. Each destination
        // is at or before its source, so memmove handles the overlap.
        for (uint32_t i = 0; i < n; ++i)
            std::memmove(raw_.data() + i * keep, raw_.data() + size_t{i} * layout_.rawLineBytes + skip, keep);
    }
    std::span<const uint8_t> block(raw_.data(), size_t{n} * keep);
    if (f.pixelsPerLine == f.rawWidth && f.lines != f.rawLength) {
        // Same width but another line count (X and Y resolutions differ):
        // the vertical stretch still has to happen.
        imageproc::ResampleFormat rf{f.rawWidth, f.pixelsPerLine, f.rawLength, f.lines, f.deviceBits};
        // Resampler or line processing failure sets status 127 on the transport and ends the read.
        if (vertical_.Process(rf, block, n, vertical_out_, n) != 0) {
            io_.SetStatus(127);
            return false;
        }
        block = {vertical_out_.data(), size_t{n} * keep};
    }
    imageproc::LineBlock lb;
    // linesDelivered_ tells the processor where in the image this block starts.
    if (processor_.Process(f, block, n, linesDelivered_, lb) != 0) {
        io_.SetStatus(127);
        return false;
    }
    next_ = lb.data;
    nextStride_ = lb.lineBytes;
    linesLeft_ = lb.count;
    linesDelivered_ += lb.count;
    return true;
}

bool ScanSession::Read(uint8_t* buffer, uint32_t byteCount) {
    if (layout_.outLineBytes == 0) return false;
    // Bytes beyond whole lines are left untouched. Example: byteCount 1000 with 300-byte lines
    // delivers 3 lines and leaves the last 100 bytes.
    uint32_t wanted = byteCount / layout_.outLineBytes;
    if (wanted == 0) return false;
    while (wanted > 0) {
        if (linesLeft_ == 0) {
            // Lines already copied in this call stay in the caller's buffer even though the call
            // returns false.
            if (!Refill()) {
                CobaltTrace("ReadScan:: error! gDeviceExtension.dwLinesLeftInDriverBuffer = %d\n", linesLeft_);
                // Whatever the reading thread's transfer ended with, the
                // caller's cancel is why the lines stopped.
                if (cancelled_) io_.Set(kStatusCancelled, 0);
                return false;
            }
            continue;  // a block may resample to no lines at all
        }
        const uint32_t n = std::min(wanted, linesLeft_);
        // A processed line shorter than outLineBytes is padded with 0xFF; a longer one is cut to
        // outLineBytes.
        const size_t copy = std::min<size_t>(layout_.outLineBytes, nextStride_);
        for (uint32_t i = 0; i < n; ++i) {
            std::memcpy(buffer, next_, copy);
            std::memset(buffer + copy, 0xFF, layout_.outLineBytes - copy);
            buffer += layout_.outLineBytes;
            next_ += nextStride_;
        }
        linesLeft_ -= n;
        wanted -= n;
    }
    return true;
}

}  // namespace tq482::scanner
