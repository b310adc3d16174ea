// One scan of the backend: a worker thread runs the driver's StartScan,
// ReadScan and StopScan (the driver's lock belongs to the thread that
// started the scan, so one thread does all three) and writes the image into
// a pipe that sane_read drains; a watcher thread turns a cancel request into
// DoCancel, which ends a ReadScan that waits on the device.
//
// A cancel request is a latch (CancelSignal) that sane_cancel may set from
// a signal handler or another thread: an atomic flag and an eventfd, nothing
// that can block.
#pragma once
#include <sane/sane.h>

#include <atomic>
#include <cstdint>
#include <future>
#include <mutex>
#include <thread>

#include "scanner/binding/cobalt_binding.h"

namespace tq482::sane {

class CancelSignal {
public:
    CancelSignal();
    ~CancelSignal();
    CancelSignal(const CancelSignal&) = delete;
    CancelSignal& operator=(const CancelSignal&) = delete;

    bool ok() const { return fd_ >= 0; }
    // Async-signal-safe.
    void Request();
    bool Requested() const { return requested_.load(); }
    // Clears the latch for the next scan.
    void Reset();
    // Waits up to ms milliseconds; true when a cancel was requested.
    bool Wait(int ms) const;
    // Readable while a cancel is requested (for poll).
    int Fd() const { return fd_; }

private:
    std::atomic<bool> requested_{false};
    int fd_ = -1;
};

class ScanJob {
public:
    ScanJob(const scanner::CobaltLibrary& lib, const scanner::ScanImageSize& size, CancelSignal& cancel);
    ~ScanJob();
    ScanJob(const ScanJob&) = delete;
    ScanJob& operator=(const ScanJob&) = delete;

    // Starts the threads and waits until the driver has started the scan (or
    // failed to, which this returns mapped).
    SANE_Status Start();
    // sane_read: the next bytes of the image; EOF after the last one, the
    // scan's failure, or CANCELLED.
    SANE_Status Read(SANE_Byte* buffer, SANE_Int max, SANE_Int* length);
    // Joins the threads (the scan has ended or was cancelled) and returns how
    // it ended: GOOD when every line was delivered.
    SANE_Status Finish();
    bool Finished() const { return finished_; }

    SANE_Status SetNonBlocking(bool on);
    int SelectFd() const { return readFd_; }

private:
    void Work(std::promise<SANE_Status> started);
    void Watch();
    bool WriteAll(const uint8_t* data, size_t n);

    const scanner::CobaltLibrary& lib_;
    scanner::ScanImageSize size_;
    CancelSignal& cancel_;
    int readFd_ = -1, writeFd_ = -1;
    int doneFd_ = -1;  // eventfd: the worker has ended (wakes the watcher)

    std::mutex cancelMutex_;  // DoCancel only while the worker is inside the scan
    bool scanning_ = false;
    std::thread worker_, watcher_;
    std::atomic<SANE_Status> result_{SANE_STATUS_GOOD};
    bool finished_ = false;
    SANE_Status final_ = SANE_STATUS_GOOD;
};

}  // namespace tq482::sane
