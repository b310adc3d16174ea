// Sending the spooled sheets at the end of the document.
#include <cstring>
#include <new>
#include <vector>

#include "common/trace/trace.h"
#include "render/spool/spool.h"

namespace {

// Page data is read at this offset so it can later be moved down to sit right behind the 18-byte
// page header, without a second buffer.
constexpr uint32_t kDataOffset = 1024;    // data read here, header put in front
constexpr uint32_t kFramingRoom = 2048;   // buffer = data + this
constexpr uint32_t kCompressNone = 0;
constexpr uint32_t kCompressJbig = 2;

}  // namespace

// Checks for cancellation and starts the page, which sends the job header first if it is not yet
// out. It then reads one spooled page, checks it, frames it with header and trailer, and writes
// the whole record. Any failure returns false; a missing printer handle returns true without
// output.
bool SP_OutputOnePage(SpoolReplay& r, uint32_t index) {
    DBG_SCOPE(1, "SP_OutputOnePage");
    Dbg_Msg(1, "====================================");
    if (r.jobCancelled && r.jobCancelled()) {
        Dbg_Msg(3, "Job cancel!");
        return false;
    }
    if (!r.stream || !Prnt_StartPage(*r.stream, r.setup)) {
        Dbg_Msg(4, "Prnt_StartPage fail");
        return false;
    }
    Dbg_Msg(1, "Prnt_StartPage done");
    const uint32_t size = SP_GetPageDataSize(r.fileName, index);
    if (size == 0) {
        Dbg_Msg(4, "buffer size error!");
        return false;
    }
    std::vector<uint8_t> buf;
    try {
        // The size plus kFramingRoom covers the data read at kDataOffset (1024 bytes in), and
        // later the header in front and a trailer of at most kPrntMaxTrailerBytes behind.
        buf.assign(size_t{size} + kFramingRoom, 0);
    } catch (const std::bad_alloc&) {
        Dbg_Msg(4, "alloc spool page memory fail!");
        return false;
    }
    Dbg_Msg(1, "get need buffer size %u bytes done", size);
    SpoolPageHeader h;
    if (!SP_GetPageData(r.fileName, index, &h, buf.data() + kDataOffset, size)) {
        Dbg_Msg(4, "ReadOnePage fail!");
        return false;
    }
    Dbg_Msg(1, "Write compressed data %u bytes done", h.dataLen);
    // Framed as a direct page, with the compression the sheet was coded with.
    if (h.compressMode != kCompressNone && h.compressMode != kCompressJbig) {
        Dbg_Msg(4, "spooled page %u has compression mode %u", index, h.compressMode);
        return false;
    }
    // Bytes per row are rounded up to whole bytes. For example, width 601 and height 2 give
    // (601+7)/8 = 76 bytes per row and 152 in all. The product is taken in 64 bits so the
    // UINT32_MAX check sees it unwrapped.
    const uint64_t raw = uint64_t{h.height} * ((uint64_t{h.width} + 7) / 8);
    // Width and height must fit the two bytes each gets in the page header. Raw size must fit its
    // four bytes, and uncompressed data must be exactly the raw size.
    if (h.width == 0 || h.height == 0 || h.width > 0xFFFF || h.height > 0xFFFF || raw > UINT32_MAX ||
        (h.compressMode == kCompressNone && raw != h.dataLen)) {
        Dbg_Msg(4, "spooled page %u has a bad size (%u x %u, %u bytes)", index, h.width, h.height, h.dataLen);
        return false;
    }
    const auto header = PJL_BuildPageHeaderType1(
        h.compressMode == kCompressJbig ? kPrntCompressionJbig : kPrntCompressionNone, h.width, h.height,
        static_cast<uint32_t>(raw));
    // memmove is needed because the source at 1024 and the destination at 18 overlap once dataLen
    // exceeds 1006 bytes.
    std::memmove(buf.data() + kPrntPageHeaderBytes, buf.data() + kDataOffset, h.dataLen);
    std::memcpy(buf.data(), header.data(), header.size());
    Dbg_Msg(1, "lpPageHeader.dataLen = %u", h.dataLen);
    // The sum covers the page data only; PJL_BuildEndPageCmd adds the end-of-data block's sum to
    // it.
    const uint16_t sum = PrntDataSum(buf.data() + kPrntPageHeaderBytes, h.dataLen);
    const size_t trailer =
        PJL_BuildEndPageCmd(buf.data() + kPrntPageHeaderBytes + h.dataLen, h.dataLen, sum, h.blackDots);
    const size_t total = kPrntPageHeaderBytes + h.dataLen + trailer;
    Dbg_Msg(1, "write JBIG data");
    if (r.stream->hPrinter == nullptr) return true;
    DWORD written = 0;
    // ENGWRITEPRINTER retries short writes, so a count below total here means the retries ran out.
    if (!ENGWRITEPRINTER(r.stream->hPrinter, buf.data(), static_cast<DWORD>(total), &written) ||
        written != total) {
        Dbg_Msg(4, "write spooled page %u fail (%u of %zu bytes)", index, written, total);
        return false;
    }
    return true;
}

// Sends every spooled page once per copy, stopping at the first page that fails. Zero copies or an
// empty spool file is a failure.
bool SP_FlushFile(SpoolReplay& r) {
    DBG_SCOPE(1, "SP_FlushFile");
    if (r.copies == 0) {
        Dbg_Msg(4, "lpDevice->cCopies is zero!");
        return false;
    }
    const uint32_t pages = SP_GetPageCount(r.fileName);
    Dbg_Msg(1, "totalPages = %u", pages);
    if (pages == 0) {
        Dbg_Msg(4, "no data to send!!!");
        return false;
    }
    for (uint32_t copy = r.copies; copy > 0; --copy) {
        Dbg_Msg(1, "print out copies %u", copy - 1);
        for (uint32_t i = 0; i < pages; ++i) {
            // With reverse and 3 pages, each copy sends indexes 2, 1, 0.
            const uint32_t index = r.reverse ? pages - 1 - i : i;
            Dbg_Msg(1, r.reverse ? "print out reverse %u" : "print out forward page %u", index);
            if (!SP_OutputOnePage(r, index)) {
                Dbg_Msg(4, "SP_OutputOnePage fail!");
                return false;
            }
        }
    }
    return true;
}
