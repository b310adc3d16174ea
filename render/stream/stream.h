// The printer data stream: the job header once per job, a page-setup block
// for every sheet followed by the sheet's page record (header, compressed
// raster, end-of-data block, padding, checksum, black pixel count, page end),
// and the job end. Block layouts are in records.h.
//
// Output goes to the spooler handle through ENGWRITEPRINTER. A block writer
// with no printer handle succeeds without writing anything.
#pragma once
#include <cstdint>

#include "platform/gdi/gdi_types.h"
#include "platform/spool_sink/spool_sink.h"
#include "render/job/job.h"
#include "render/stream/records.h"

// Bits of PrntStream::dwFlags (the same values as the device context's flags).
inline constexpr uint32_t kPrntJobHeaderSent = 0x00000100;  // PDEV_JOB_HEADER_SENT
inline constexpr uint32_t kPrntPageStarted = 0x00000200;    // PDEV_PAGE_STARTED
inline constexpr uint32_t kPrntFlag400 = 0x00000400;        // cleared at job open

// Job-level state of the stream writer. The device context owns one for its
// job (embedded, zero-initialised); DrvResetPDEV moves it with the job. The
// header-sent and page-started bits of the job live here.
struct PrntStream {
    HANDLE hPrinter = nullptr;  // spooler handle; null: blocks succeed unwritten
    uint32_t dwFlags = 0;
};

// Writes the bytes of a page kept for the page spool file instead of sending
// them (the page spool's SP_WritePageData): the JOB gives width, height,
// black pixel count and compression. False when the spool file cannot take it.
using PrntSpoolWriter = bool (*)(JOB& job, const uint8_t* data, uint32_t length);

// Prepares a job: clears the stream bits unless the job header has gone out
// already (then logs "job is start"). Never fails.
void Prnt_OpenJob(PrntStream& stream);

// Writes the job header if it has not been written in this job, then the
// page-setup block. False when a write fails ("PJL_WriteStartJobCmd fail!" /
// "PJL_WriteStartPageCmd fail!").
bool Prnt_StartPage(PrntStream& stream, const PrntPageSetup& setup);

// Compresses the JOB's page (fmHeight lines of fmWidthBytes bytes, 1 = black)
// into out by job.compressMode: 0 copies it, 2 JBIG-codes it. Returns the
// length written; minus the length needed when it does not fit in capacity
// (nothing is written past it); 0 for an unknown mode ("COMPRESS MODE
// ERROR!") or a page buffer shorter than the page. Adds the time taken to
// g_JobTimes.compress.
int64_t Prnt_OutputCompression(JOB& job, uint8_t* out, uint32_t capacity);

// Counts black pixels, compresses and frames the page into job.page (or, with
// fMySpool, hands the compressed page to `spool` and leaves job.page as it
// is). A page whose JBIG data would be larger than the raw page is sent
// uncompressed (compressMode becomes 0 for it). False when the page cannot be
// compressed, spooled or framed; nothing of it is written then.
bool Prnt_WriteOneBandData(JOB& job, PrntSpoolWriter spool = nullptr);

// Appends the page trailer at `place` (just after the page data in the
// framed buffer, room for kPrntMaxTrailerBytes); *length gets its size.
// Uses and updates job.CurPageDataLen and job.checkSum (cleared afterwards).
bool Prnt_EndPage(JOB& job, uint8_t* place, uint32_t* length);

// Writes a framed page (flag 2, pageReady 1, not spooled) in one piece, then
// frees the page buffer, sets flag 0 and counts g_PageCount. False when flag
// is not 2 or the write fails or falls short (the page is abandoned).
bool Prnt_FlushPage(JOB& job);

// Writes the job end block unless the spooler is deleting the job
// (jobDeleting: the caller's Page_IsJobCancel). Clears the header-sent bit in
// either case, so the context's next document starts with a job header.
// False when the job is being deleted or the write fails.
bool Prnt_CloseJob(PrntStream& stream, bool jobDeleting);

// Writes all `size` bytes through the sink, calling again for what is left.
// A call that fails or takes nothing is a failed try: after it the writer
// waits 500 ms (platform clock) and tries again; the sixth failed try in a
// row fails the operation. A call that takes something resets the count.
// *written = bytes taken in all.
bool Prnt_WriteAll(tq482::platform::SpoolSink& sink, const void* data, uint32_t size,
                   uint32_t* written);

// The only path to the printer: Prnt_WriteAll over WritePrinter on the
// spooler handle.
BOOL ENGWRITEPRINTER(HANDLE printer, const void* data, DWORD size, DWORD* written);
