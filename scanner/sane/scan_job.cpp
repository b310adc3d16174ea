/*
 * Runs one scan on two threads and hands its image to sane_read through a pipe. The worker starts
 * the driver's scan, reads whole lines in blocks and writes them to the pipe, then closes its end;
 * the watcher waits on the cancel and done eventfds and calls DoCancel only while the driver is
 * scanning. CancelSignal pairs an atomic flag with an eventfd so any thread can wake a poll. Start
 * must come before Read, and Finish joins both threads and fixes the outcome once.
 */
#include "scanner/sane/scan_job.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "scanner/sane/log.h"
#include "scanner/sane/status.h"

namespace tq482::sane {
namespace {

// Marks the descriptor closed, so a second call is a no-op; the worker closes the write end early
// and the destructor closes it again.
void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

constexpr size_t kBlockBytes = 64 * 1024;  // image bytes per ReadScan call (whole lines)

}  // namespace

CancelSignal::CancelSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CancelSignal::~CancelSignal() {
    if (fd_ >= 0) ::close(fd_);
}

// Flag first, then the counter, so a woken poll already finds the flag set; only an atomic store
// and a write happen here.
void CancelSignal::Request() {
    requested_.store(true);
    const uint64_t one = 1;
    if (fd_ >= 0) {
        [[maybe_unused]] const ssize_t r = ::write(fd_, &one, sizeof one);
    }
}

// Drains the non-blocking counter until read fails, then clears the flag, so no old cancel wakes
// the next scan's polls.
void CancelSignal::Reset() {
    uint64_t v = 0;
    while (fd_ >= 0 && ::read(fd_, &v, sizeof v) > 0) {
    }
    requested_.store(false);
}

// True once cancelled; otherwise sleeps up to ms on the eventfd and reports the flag, so a timeout
// returns false. An interrupted poll restarts with the full timeout.
bool CancelSignal::Wait(int ms) const {
    if (requested_.load()) return true;
    pollfd p{fd_, POLLIN, 0};
    while (::poll(&p, 1, ms) < 0 && errno == EINTR) {
        if (requested_.load()) return true;
    }
    return requested_.load();
}

ScanJob::ScanJob(const scanner::CobaltLibrary& lib, const scanner::ScanImageSize& size, CancelSignal& cancel)
    : lib_(lib), size_(size), cancel_(cancel) {}

// A job still running is cancelled and joined before its descriptors close, so no thread keeps
// using them.
ScanJob::~ScanJob() {
    if (worker_.joinable() || watcher_.joinable()) {
        cancel_.Request();
        Finish();
    }
    CloseFd(readFd_);
    CloseFd(writeFd_);
    CloseFd(doneFd_);
}

SANE_Status ScanJob::Start() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return SANE_STATUS_NO_MEM;
    readFd_ = fds[0];
    writeFd_ = fds[1];
    // The worker waits for room with poll, so a reader that stops reading
    // cannot hold it when a cancel comes.
    ::fcntl(writeFd_, F_SETFL, ::fcntl(writeFd_, F_GETFL) | O_NONBLOCK);
    doneFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (doneFd_ < 0) return SANE_STATUS_NO_MEM;
    std::promise<SANE_Status> started;
    std::future<SANE_Status> outcome = started.get_future();
    try {
        // If creating either thread throws, the cancel makes the watcher return and Finish joins
        // whichever thread started.
        watcher_ = std::thread([this] { Watch(); });
        worker_ = std::thread([this, p = std::move(started)]() mutable { Work(std::move(p)); });
    } catch (const std::system_error&) {
        cancel_.Request();
        Finish();
        return SANE_STATUS_NO_MEM;
    }
    return outcome.get();
}

void ScanJob::Work(std::promise<SANE_Status> started) {
    auto end = [&](SANE_Status s) {
        result_ = s;
        CloseFd(writeFd_);  // the reader sees the end of the image
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t r = ::write(doneFd_, &one, sizeof one);
    };
    if (!lib_.StartScan()) {
        const uint8_t s = lib_.Status();
        const SANE_Status st = s == 0 || s == 0xFF ? SANE_STATUS_IO_ERROR : SaneStatusFor(s);
        end(st);
        started.set_value(st);
        return;
    }
    {
        // Set under the mutex before Start returns, so a cancel from then on reaches DoCancel.
        std::lock_guard lock(cancelMutex_);
        scanning_ = true;
    }
    started.set_value(SANE_STATUS_GOOD);

    SANE_Status status = SANE_STATUS_GOOD;
    // Lines per block: with 5100-byte lines, 65536 / 5100 gives 12 lines, 61200 bytes; a line over
    // 64 KiB still gives 1.
    const uint32_t perBlock = std::max<uint32_t>(1, static_cast<uint32_t>(kBlockBytes / std::max(size_.lineBytes, 1u)));
    std::vector<uint8_t> block;
    try {
        block.resize(size_t{perBlock} * size_.lineBytes);
    } catch (const std::bad_alloc&) {
        status = SANE_STATUS_NO_MEM;
    }
    for (uint32_t done = 0; status == SANE_STATUS_GOOD && done < size_.lines;) {
        if (cancel_.Requested()) {
            status = SANE_STATUS_CANCELLED;
            break;
        }
        const uint32_t n = std::min(perBlock, size_.lines - done);
        const uint32_t bytes = n * size_.lineBytes;
        if (!lib_.ReadScan(0, block.data(), bytes)) {
            const uint8_t s = lib_.Status();
            Log(1, "reading lines %u..%u failed: status %u", done, done + n - 1, s);
            // A failure seen while a cancel is requested is reported as cancelled rather than as
            // the driver's status.
            status = cancel_.Requested() ? SANE_STATUS_CANCELLED
                     : s == 0 || s == 0xFF ? SANE_STATUS_IO_ERROR
                                           : SaneStatusFor(s);
            break;
        }
        if (!WriteAll(block.data(), bytes)) status = SANE_STATUS_CANCELLED;
        done += n;
    }
    {
        // From here on the watcher leaves the scan alone.
        std::lock_guard lock(cancelMutex_);
        scanning_ = false;
    }
    // StopScan runs after every started scan, cancelled or failed; its status counts only when
    // nothing failed before.
    if (!lib_.StopScan() && status == SANE_STATUS_GOOD) {
        // The lines all arrived but the device reports a fault at the end
        // (a sheet that jams on its way out, for one).
        const uint8_t s = lib_.Status();
        if (s != 0 && s != 0xFF) status = SaneStatusFor(s);
    }
    Log(2, "scan ended: status %d", static_cast<int>(status));
    end(status);
}

bool ScanJob::WriteAll(const uint8_t* data, size_t n) {
    while (n > 0) {
        // Waits for pipe room or a cancel with no timeout; a cancel takes precedence over a
        // writable pipe.
        pollfd p[2] = {{writeFd_, POLLOUT, 0}, {cancel_.Fd(), POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (cancel_.Requested()) return false;
        const ssize_t w = ::write(writeFd_, data, n);
        if (w < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            return false;  // the reader is gone
        }
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

void ScanJob::Watch() {
    pollfd p[2] = {{cancel_.Fd(), POLLIN, 0}, {doneFd_, POLLIN, 0}};
    for (;;) {
        if (::poll(p, 2, -1) < 0 && errno != EINTR) return;
        // A cancel is acted on even when done also fired; done alone ends the watcher without
        // touching the driver.
        if (cancel_.Requested()) break;
        if (p[1].revents & POLLIN) return;
    }
    std::lock_guard lock(cancelMutex_);
    // The worker clears scanning_ under this lock before StopScan, so DoCancel, made while holding
    // it, cannot overlap StopScan.
    if (!scanning_) return;
    Log(2, "cancelling the scan");
    lib_.DoCancel();
    Log(3, "the driver's scan is cancelled");
}

SANE_Status ScanJob::Read(SANE_Byte* buffer, SANE_Int max, SANE_Int* length) {
    *length = 0;
    // After Finish, every later read repeats the outcome: EOF for a good scan, otherwise the
    // error.
    if (finished_) return final_ == SANE_STATUS_GOOD ? SANE_STATUS_EOF : final_;
    if (max <= 0) return SANE_STATUS_GOOD;  // a read of nothing must not look like the end
    for (;;) {
        if (cancel_.Requested()) {
            // Finish blocks until the worker stops; its WriteAll also polls the cancel eventfd, so
            // it does not stay stuck on a full pipe.
            Finish();
            return SANE_STATUS_CANCELLED;
        }
        const ssize_t n = ::read(readFd_, buffer, static_cast<size_t>(max));
        if (n > 0) {
            *length = static_cast<SANE_Int>(n);
            return SANE_STATUS_GOOD;
        }
        if (n == 0) {
            const SANE_Status s = Finish();
            return s == SANE_STATUS_GOOD ? SANE_STATUS_EOF : s;
        }
        // Reached only with O_NONBLOCK set through SetNonBlocking; a length of 0 with GOOD tells
        // the caller to try again.
        if (errno == EAGAIN) return SANE_STATUS_GOOD;  // non-blocking, nothing yet
        if (errno != EINTR) {
            cancel_.Request();
            Finish();
            return SANE_STATUS_IO_ERROR;
        }
    }
}

SANE_Status ScanJob::Finish() {
    if (finished_) return final_;
    if (worker_.joinable()) worker_.join();
    if (watcher_.joinable()) {
        // The worker has ended: wake the watcher in case no cancel came.
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t r = ::write(doneFd_, &one, sizeof one);
        watcher_.join();
    }
    finished_ = true;
    // A scan that ended well but saw a cancel is reported as cancelled; an earlier error keeps its
    // own status.
    final_ = cancel_.Requested() && result_.load() == SANE_STATUS_GOOD ? SANE_STATUS_CANCELLED : result_.load();
    return final_;
}

SANE_Status ScanJob::SetNonBlocking(bool on) {
    if (readFd_ < 0) return SANE_STATUS_INVAL;
    const int flags = ::fcntl(readFd_, F_GETFL);
    ::fcntl(readFd_, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
    return SANE_STATUS_GOOD;
}

}  // namespace tq482::sane
