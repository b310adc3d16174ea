// The page spool: when the host must reorder or repeat sheets (reverse
// order, collated copies), each finished sheet is compressed as usual and
// appended to the job's page spool file instead of being sent; at the end of
// the document the file is read back and the sheets are sent, copy by copy,
// forward or last first, each with its own page-setup block.
//
// Page spool file (little-endian): pages (u32), header size (u32, 8), then
// the entries one after another: width, height, compression mode (the
// reserved word: the mode the sheet was coded with, 0 none, 2 JBIG), black
// pixels, data length (u32 each), then the compressed data.
//
// The file lives in the suite's own folder under a per-job name; it is
// created exclusively (O_EXCL, mode 0600), never through a link, and every
// entry is checked against the file's size before it is used.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "render/job/job.h"
#include "render/stream/stream.h"

inline constexpr uint32_t kSpoolHeaderBytes = 8;
inline constexpr uint32_t kSpoolEntryBytes = 20;

struct SpoolPageHeader {
    uint32_t width = 0;       // sheet width in pixels (fmWidth)
    uint32_t height = 0;      // lines (fmHeight)
    uint32_t compressMode = 0;  // the entry's reserved word
    uint32_t blackDots = 0;
    uint32_t dataLen = 0;     // compressed bytes that follow
};

// Appends one entry ("Open Spool file %s for read"). A missing or empty file
// gets its file header first. False with the step's message when any file
// operation fails or the file is not a sound spool file.
bool SP_WritePageData(const std::string& fileName, const SpoolPageHeader& header, const uint8_t* data);

// Number of entries; 0 on any failure.
uint32_t SP_GetPageCount(const std::string& fileName);

// dataLen of entry index; 0 on failure ("index %d error, total pages %d").
uint32_t SP_GetPageDataSize(const std::string& fileName, uint32_t index);

// Copies the entry header to *header and its data to buffer. False on any
// failure, and "buffer to small %d / %d" when bufferSize < dataLen.
bool SP_GetPageData(const std::string& fileName, uint32_t index, SpoolPageHeader* header, uint8_t* buffer,
                    uint32_t bufferSize);

// The spool writer Prnt_WriteOneBandData calls for a spooled sheet: appends
// the compressed sheet to job.spoolFileName with the job's width, height,
// compression mode and black pixel count.
bool SP_SpoolJobPage(JOB& job, const uint8_t* data, uint32_t length);

// What the replay needs from the device context.
struct SpoolReplay {
    std::string fileName;
    PrntStream* stream = nullptr;  // the job's stream state (job header sent or not)
    PrntPageSetup setup;           // page-setup values; sheetNo stays as given (0)
    uint32_t copies = 1;           // cCopies: times the whole set is sent
    bool reverse = false;          // last sheet first
    std::function<bool()> jobCancelled;  // the spooler is deleting the job
};

// Sends spooled sheet index: job header if not yet written, a page-setup
// block, then the sheet framed exactly as a direct page (with the compression
// mode it was stored with) in one write. False on cancel or any failure.
bool SP_OutputOnePage(SpoolReplay& replay, uint32_t index);

// Sends all copies of all spooled sheets. False when there is nothing to
// send ("no data to send!!!"), copies is 0, or a sheet fails (the flush ends
// there).
bool SP_FlushFile(SpoolReplay& replay);
