#include "render/stream/stream.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "common/trace/trace.h"
#include "platform/clock/clock.h"
#include "platform/spooler/spooler.h"
#include "render/jbig/jbig_encoder.h"

namespace {

using tq482::platform::SleepMs;
using tq482::platform::TickCount;

constexpr uint32_t kCompressNone = 0;
constexpr uint32_t kCompressJbig = 2;
constexpr uint32_t kFramingRoom = 2048;  // page buffer = raw page + this
constexpr uint32_t kStageWaitMs = 20;    // pause between the heavy stages of a page
constexpr int kMaxRetries = 5;
constexpr uint32_t kRetryWaitMs = 500;

// One WritePrinter call on a spooler handle.
class PrinterSink : public tq482::platform::SpoolSink {
public:
    explicit PrinterSink(HANDLE printer) : printer_(printer) {}
    bool Write(const uint8_t* data, uint32_t size, uint32_t* written) override {
        DWORD n = 0;
        BOOL ok = WritePrinter(printer_, data, size, &n);
        *written = n;
        return ok != FALSE;
    }

private:
    HANDLE printer_;
};

// A whole block to the printer; no printer handle is success without output.
bool WriteBlock(HANDLE printer, const uint8_t* data, size_t size) {
    if (printer == nullptr) return true;
    DWORD written = 0;
    return ENGWRITEPRINTER(printer, data, static_cast<DWORD>(size), &written) && written == size;
}

// Prnt_CountBlackDots: 1 bits of the page, with the processor's popcount
// instruction where it has one (chosen at run time, so the module runs on any
// x86-64) and the compiler's portable count elsewhere.
template <typename Count>
uint64_t CountOnes(const uint8_t* page, size_t size, Count count) {
    uint64_t dots = 0;
    size_t i = 0;
    for (; i + 32 <= size; i += 32) {
        uint64_t w[4];
        std::memcpy(w, page + i, sizeof w);
        dots += count(w[0]) + count(w[1]) + count(w[2]) + count(w[3]);
    }
    for (; i < size; ++i) dots += count(page[i]);
    return dots;
}

uint64_t CountOnesPortable(const uint8_t* page, size_t size) {
    return CountOnes(page, size, [](uint64_t w) { return static_cast<uint64_t>(std::popcount(w)); });
}

#if defined(__x86_64__)
__attribute__((target("popcnt"))) uint64_t CountOnesPopcnt(const uint8_t* page, size_t size) {
    return CountOnes(page, size, [](uint64_t w) { return static_cast<uint64_t>(__builtin_popcountll(w)); });
}
#endif

uint32_t CountBlackDots(const uint8_t* page, size_t size) {
#if defined(__x86_64__)
    static const bool hasPopcnt = __builtin_cpu_supports("popcnt");
    if (hasPopcnt) return static_cast<uint32_t>(CountOnesPopcnt(page, size));
#endif
    return static_cast<uint32_t>(CountOnesPortable(page, size));
}

uint64_t PageBytes(const JOB& job) { return uint64_t{job.fmHeight} * job.fmWidthBytes; }

}  // namespace

void Prnt_OpenJob(PrntStream& stream) {
    DBG_SCOPE(1, "Prnt_OpenJob");
    if (stream.dwFlags & kPrntJobHeaderSent) {
        Dbg_Msg(1, "job is start");
        return;
    }
    stream.dwFlags &= ~(kPrntJobHeaderSent | kPrntPageStarted | kPrntFlag400);
}

bool Prnt_StartPage(PrntStream& stream, const PrntPageSetup& setup) {
    DBG_SCOPE(1, "Prnt_StartPage");
    if (!(stream.dwFlags & kPrntJobHeaderSent)) {
        auto header = PJL_BuildStartJobCmd(setup);
        if (!WriteBlock(stream.hPrinter, header.data(), header.size())) {
            Dbg_Msg(4, "PJL_WriteStartJobCmd fail!");
            return false;
        }
        stream.dwFlags |= kPrntJobHeaderSent;
    }
    auto block = PJL_BuildStartPageCmd(setup);
    if (!WriteBlock(stream.hPrinter, block.data(), block.size())) {
        Dbg_Msg(4, "PJL_WriteStartPageCmd fail!");
        return false;
    }
    stream.dwFlags |= kPrntPageStarted;
    return true;
}

int64_t Prnt_OutputCompression(JOB& job, uint8_t* out, uint32_t capacity) {
    DBG_SCOPE(1, "Prnt_OutputCompression");
    Dbg_Msg(1, "compressMode = %u", job.compressMode);
    const uint64_t raw = PageBytes(job);
    if (job.page.size() < raw) {
        Dbg_Msg(4, "page buffer %zu bytes, page %llu bytes", job.page.size(),
                static_cast<unsigned long long>(raw));
        return 0;
    }
    const uint32_t start = TickCount();
    int64_t ret = 0;
    if (job.compressMode == kCompressNone) {
        Dbg_Msg(1, "COMPRESS_NONE");
        if (raw <= capacity) {
            std::memcpy(out, job.page.data(), raw);
            ret = static_cast<int64_t>(raw);
        } else {
            ret = -static_cast<int64_t>(raw);
        }
    } else if (job.compressMode == kCompressJbig) {
        Dbg_Msg(1, "COMPRESS_JBIG");
        Dbg_Msg(1, "COMPRESS_JBIG using JBigcomp2.cpp");
        ret = tq482::jbig::EncodePage(job.page.data(), raw, out, capacity, job.fmWidthBytes,
                                      tq482::jbig::kAtOffset);
    } else {
        // An unknown mode is a failure: its page has no data.
        Dbg_Msg(4, "COMPRESS MODE ERROR!");
        return 0;
    }
    const double seconds = (TickCount() - start) / 1000.0;
    Dbg_Msg(1, "compress using %f second", seconds);
    Dbg_Msg(1, "ret = %lld", static_cast<long long>(ret));
    g_JobTimes.compress += seconds;
    return ret;
}

bool Prnt_EndPage(JOB& job, uint8_t* place, uint32_t* length) {
    Dbg_Msg(1, "Prnt_EndPage in");
    if (place == nullptr || length == nullptr) return false;
    // PJL_WriteEndPageCmd
    const uint32_t dataLength = job.CurPageDataLen - kPrntPageHeaderBytes;
    job.CurPageDataLen += kPrntEndOfDataBytes;
    Dbg_Msg(1, "RasterCmd after WriteLen = %u", job.CurPageDataLen);
    size_t n = PJL_BuildEndPageCmd(place, dataLength, job.checkSum, job.blackDots);
    Dbg_Msg(1, "ImageDataChkSumCmd WriteLen = %zu", n - 2 * kPrntSlotBytes);
    Dbg_Msg(1, "BlackDotCountCmd after WriteLen = %zu", n - kPrntSlotBytes);
    Dbg_Msg(1, "last WriteLen = %zu", n);
    job.checkSum = 0;
    *length = static_cast<uint32_t>(n);
    Dbg_Msg(1, "retVal = %d", 1);
    return true;
}

bool Prnt_WriteOneBandData(JOB& job, PrntSpoolWriter spool) {
    DBG_SCOPE(1, "Prnt_WriteOneBandData");
    const uint64_t raw = PageBytes(job);
    Dbg_Msg(1, "fmWidth = %u", job.fmWidth);
    Dbg_Msg(1, "fmHeight = %u", job.fmHeight);
    Dbg_Msg(1, "fmWidthBytes = %u", job.fmWidthBytes);
    Dbg_Msg(1, "outCmdBufSize = %llu", static_cast<unsigned long long>(raw));
    if (job.page.size() < raw || raw + kFramingRoom > UINT32_MAX) {
        Dbg_Msg(4, "page buffer %zu bytes, page %llu bytes", job.page.size(),
                static_cast<unsigned long long>(raw));
        return false;
    }
    job.blackDots = CountBlackDots(job.page.data(), raw);
    SleepMs(kStageWaitMs);

    // The record is built in one buffer of the raw size + kFramingRoom: the
    // page header, the compressed data right behind it, then the trailer.
    // The buffer is not cleared: every byte of the record is written, and the
    // part the data does not reach is never touched (nor made resident).
    std::unique_ptr<uint8_t[]> framed(new (std::nothrow) uint8_t[raw + kFramingRoom]);
    if (!framed) {
        Dbg_Msg(4, "lock outcmdBufHdl Fail!");
        return false;
    }
    uint8_t* data = framed.get() + kPrntPageHeaderBytes;
    const auto capacity = static_cast<uint32_t>(raw);
    int64_t n = Prnt_OutputCompression(job, data, capacity);
    if (n < 0 && job.compressMode == kCompressJbig) {
        // JBIG data larger than the page itself: send the page uncompressed.
        Dbg_Msg(3, "JBIG data %lld bytes > raw %u bytes, COMPRESS_NONE",
                static_cast<long long>(-n), capacity);
        job.compressMode = kCompressNone;
        n = Prnt_OutputCompression(job, data, capacity);
    }
    SleepMs(kStageWaitMs);
    if (n <= 0) {
        Dbg_Msg(4, "no data to send!");
        return false;
    }
    const auto length = static_cast<uint32_t>(n);
    job.CurPageDataLen = length;
    job.checkSum = PrntDataSum(data, length);

    if (job.fMySpool) {
        Dbg_Msg(1, "spDataHeader.width = %u", job.fmWidth);
        Dbg_Msg(1, "spDataHeader.height = %u", job.fmHeight);
        if (spool == nullptr || !spool(job, data, length)) {
            Dbg_Msg(4, "write spool fail");
            return false;
        }
        SleepMs(kStageWaitMs);
        return true;
    }

    const uint8_t compression =
        job.compressMode == kCompressJbig ? kPrntCompressionJbig : kPrntCompressionNone;
    auto header = PJL_BuildPageHeaderType1(compression, job.fmWidth, job.fmHeight, capacity);
    Dbg_Msg(1, "W = %u, H = %u", job.fmWidth, job.fmHeight);
    std::memcpy(framed.get(), header.data(), header.size());
    job.CurPageDataLen += kPrntPageHeaderBytes;
    uint32_t trailer = 0;
    if (!Prnt_EndPage(job, data + length, &trailer)) {
        Dbg_Msg(4, "Prnt_EndPage fail!");
        return false;
    }
    job.rawSize = static_cast<uint32_t>(kPrntPageHeaderBytes) + length + trailer;
    Dbg_Msg(1, "Total page data len = %u", job.rawSize);
    // The framed record replaces the page in the page's own memory (it is
    // no longer than the page unless the page went uncompressed).
    try {
        job.page.assign(framed.get(), framed.get() + job.rawSize);
    } catch (const std::bad_alloc&) {
        Dbg_Msg(4, "lock outcmdBufHdl Fail!");
        return false;
    }
    job.pageReady = 1;
    return true;
}

bool Prnt_FlushPage(JOB& job) {
    DBG_SCOPE(1, "Prnt_FlushPage");
    if (job.flag != JOB_FLAG_DATA_READY) return false;
    if (job.fMySpool == 0 && job.pageReady == 1) {
        Dbg_Msg(1, "write page data length = %u", job.rawSize);
        DWORD written = 0;
        bool ok = job.rawSize > 0 && job.page.size() >= job.rawSize &&
                  (job.hPrinter == nullptr ||
                   (ENGWRITEPRINTER(job.hPrinter, job.page.data(), job.rawSize, &written) &&
                    written == job.rawSize));
        if (!ok) {
            Dbg_Msg(4, "Prnt_WritePortNoAlignment fail!");
            Dbg_Msg(4, "Written = %u!", written);
            Dbg_Msg(4, "outLen = %u!", job.rawSize);
            return false;
        }
    }
    // The JOB no longer holds a page; its memory stays with the JOB for the
    // page path to reuse (Page_ReclaimFeedingBuf) and goes with it.
    job.page.clear();
    Dbg_Msg(1, "free page %u memory", job.pageNumber);
    job.flag = JOB_FLAG_NONE;
    ++g_PageCount;
    Dbg_Msg(1, "g_PageCount = %u", g_PageCount);
    return true;
}

bool Prnt_CloseJob(PrntStream& stream, bool jobDeleting) {
    DBG_SCOPE(1, "Prnt_CloseJob");
    if (jobDeleting) {
        // No job end for a deleted job, but the job is over all the same: the
        // next document on this context must get its own job header.
        stream.dwFlags &= ~kPrntJobHeaderSent;
        return false;
    }
    if (stream.dwFlags & kPrntJobHeaderSent) {
        Dbg_Msg(1, "call PJL_WriteCloseJobCmd");
    } else {
        Dbg_Msg(1, "pass close command");
        Dbg_Msg(1, "resend job end cmd");
    }
    auto block = PJL_BuildCloseJobCmdType1();
    Dbg_Msg(1, "WriteLen = %zu", block.size());
    stream.dwFlags &= ~kPrntJobHeaderSent;
    if (!WriteBlock(stream.hPrinter, block.data(), block.size())) {
        Dbg_Msg(4, "PJL_WriteCloseJobCmdType1 fail!");
        return false;
    }
    return true;
}

bool Prnt_WriteAll(tq482::platform::SpoolSink& sink, const void* data, uint32_t size,
                   uint32_t* written) {
    const auto* p = static_cast<const uint8_t*>(data);
    uint32_t remaining = size;
    int retries = 0;
    while (remaining > 0) {
        uint32_t n = 0;
        const bool ok = sink.Write(p, remaining, &n);
        n = std::min(n, remaining);
        p += n;
        remaining -= n;
        if (ok && n > 0) {
            Dbg_Msg(1, "written %u bytes", n);
            Dbg_Msg(1, "remain %u bytes", remaining);
            retries = 0;
            continue;
        }
        // A failed call, or one that took nothing: a failed try either way,
        // so a sink that keeps taking nothing cannot hold the job forever.
        Dbg_Msg(4, "Write Error %u / %u, retry = %d", remaining, size, retries);
        if (retries >= kMaxRetries) break;
        ++retries;
        SleepMs(kRetryWaitMs);
    }
    *written = size - remaining;
    return remaining == 0;
}

BOOL ENGWRITEPRINTER(HANDLE printer, const void* data, DWORD size, DWORD* written) {
    PrinterSink sink(printer);
    uint32_t taken = 0;
    bool ok = Prnt_WriteAll(sink, data, size, &taken);
    if (written) *written = taken;
    return ok ? TRUE : FALSE;
}
