// One scan: the reading thread that fills a ring of slots with device lines,
// and the consumer side that ReadScan drives (pad removal, line processing,
// delivery by whole lines). The object owns the ring, its buffers and the
// line state; destroying it stops and joins the thread.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "scanner/imageproc/line_processor.h"
#include "scanner/imageproc/resample.h"
#include "scanner/transport/usb_data_io.h"

namespace tq482::scanner {

inline constexpr uint32_t kLinesPerRead = 50;
inline constexpr uint32_t kMaxSlots = 250;
inline constexpr size_t kRingBytes = 20u * 1024 * 1024;

// What the reading thread and ReadScan need to know about the lines.
struct ScanLayout {
    uint32_t rawLineBytes = 0;   // device line, with pad
    uint32_t linesToRead = 0;    // device lines the scan delivers
    uint32_t slotCount = 0;      // ring slots (2..250)
    uint32_t timeoutMs = 0;      // longest wait for one block
    uint32_t padPixels = 0;
    bool padAtEnd = true;        // flatbed: pad pixels are the last ones
    uint32_t bytesPerPixel = 1;  // device pixel (byDeviceBits / 8, at least 1)
    uint32_t outLineBytes = 0;   // the unit of ReadScan
    imageproc::LineFormat format;  // the line processing's view
};

class ScanSession {
public:
    ScanSession(UsbDataIo& io, const ScanLayout& layout);
    ~ScanSession();
    ScanSession(const ScanSession&) = delete;
    ScanSession& operator=(const ScanSession&) = delete;

    // Allocates the ring and starts the reading thread; false when either fails.
    bool Start();
    // Asks the thread to stop, ends a transfer in progress and joins it.
    // Safe from any thread and repeatable: one caller joins, the others wait
    // for that join to finish.
    void Stop();
    // Only asks the thread to stop (and ends a transfer in progress).
    void Cancel();
    bool Running() const { return thread_.joinable(); }

    // Delivers byteCount / outLineBytes whole lines; false when no lines
    // were wanted, or the lines ran out (device error, end, time-out, or a
    // cancel: then the status is 159).
    bool Read(uint8_t* buffer, uint32_t byteCount);

private:
    void Produce(std::stop_token stop);
    // Waits for the next filled slot and copies it to the raw buffer; returns
    // its line count, 0 on error, end of data or time-out.
    uint32_t GetOriginalData();
    bool Refill();

    UsbDataIo& io_;
    ScanLayout layout_;
    size_t slotBytes_ = 0;

    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<uint8_t> ring_;
    std::vector<uint32_t> slotLines_;  // lines held per slot; 0 = free
    bool producerDone_ = false;
    bool producerFailed_ = false;
    uint32_t readSlot_ = 0;
    std::mutex stopMutex_;      // serialises the join
    std::stop_source stop_;     // the thread's, usable while another thread joins
    std::atomic<bool> cancelled_{false};  // Cancel or Stop was asked for
    std::jthread thread_;

    // Consumer side.
    std::vector<uint8_t> raw_;
    imageproc::LineProcessor processor_;
    imageproc::Resampler vertical_;
    std::vector<uint8_t> vertical_out_;
    const uint8_t* next_ = nullptr;
    size_t nextStride_ = 0;
    uint32_t linesLeft_ = 0;
    uint64_t linesDelivered_ = 0;
};

}  // namespace tq482::scanner
