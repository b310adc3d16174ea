// The blocks of the printer data stream, byte for byte. A binary record is
// 0x0B, its length L, the command, parameters (multi-byte values
// little-endian) and a check byte that makes the sum of all L bytes 0 modulo
// 256. Inside the job header, page-setup and page-trailer blocks every record
// sits in a 32-byte slot padded with zeros; the page header is not padded.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

inline constexpr size_t kPrntSlotBytes = 32;
inline constexpr size_t kPrntJobHeaderBytes = 160;
inline constexpr size_t kPrntPageSetupBytes = 96;
inline constexpr size_t kPrntPageHeaderBytes = 18;
inline constexpr size_t kPrntEndOfDataBytes = 32;
inline constexpr size_t kPrntJobEndBytes = 98;
// End-of-data block + at most 32 padding bytes + three trailer slots.
inline constexpr size_t kPrntMaxTrailerBytes = kPrntEndOfDataBytes + 32 + 3 * kPrntSlotBytes;

// Command of the page header record, the first record of a page.
inline constexpr uint8_t kPrntPageHeaderCommand = 0x0C;

// Compression byte of the page header.
inline constexpr uint8_t kPrntCompressionNone = 0x00;
inline constexpr uint8_t kPrntCompressionJbig = 0x20;

// Sum of the bytes 1B FF "-12345X" of the end-of-data block, which the image
// checksum covers besides the page data.
inline constexpr uint16_t kPrntEndOfDataSum = 0x029E;

// Values of the page-setup block, read from the device context when the
// block is built.
struct PrntPageSetup {
    // Job header (written once, before the first page-setup block).
    bool textWatermark = false;   // PDEV_TEXT_WATERMARK
    bool imageWatermark = false;  // PDEV_IMAGE_WATERMARK
    uint32_t NUP = 1;
    uint32_t tonerSaving = 0;
    uint32_t density = 4;
    // Record 0x12.
    uint8_t paperCode = 0;  // printer paper code of curPaper; 255 = custom size
    int16_t mediaCode = 0;
    int16_t trayCode = 0;
    uint32_t xDpi = 600;    // dpi columns of the resolution row
    uint32_t yDpi = 600;
    uint32_t cCopies = 1;   // copies the host makes
    uint32_t dmCopies = 1;  // copies asked for in the settings
    uint32_t collate = 0;   // 1: the host collates
    int32_t XPrintingOffset = 0;
    int32_t YPrintingOffset = 0;
    int32_t sheetNo = 0;
    // Record 0x13 (custom paper only).
    uint32_t paperWidthPx = 0;   // full paper size at the resolution's dpi
    uint32_t paperLengthPx = 0;
    uint32_t outXPhys = 0;
    uint32_t outYPhys = 0;
};

// Writes one record at out; returns its length (3 + params + 1).
size_t PrntPutRecord(uint8_t* out, uint8_t command, std::initializer_list<uint8_t> params);

// Job flags byte of record 0x11.
uint8_t PrntJobFlags(bool textWatermark, bool imageWatermark, uint32_t NUP);

// Job header: UEL + "@PJL ENTER LANGUAGE=PL", then records 0x11, 0x19, 0x15.
std::array<uint8_t, kPrntJobHeaderBytes> PJL_BuildStartJobCmd(const PrntPageSetup& s);
// Page setup: records 0x12, 0x13 (or an empty slot), 0x32.
std::array<uint8_t, kPrntPageSetupBytes> PJL_BuildStartPageCmd(const PrntPageSetup& s);
// Page header record 0x0C.
std::array<uint8_t, kPrntPageHeaderBytes> PJL_BuildPageHeaderType1(uint8_t compression,
                                                                  uint32_t fmWidth,
                                                                  uint32_t fmHeight,
                                                                  uint32_t rawSize);
// Page trailer after `dataLength` bytes of page data whose byte sum is
// dataSum: the end-of-data block, 1..32 zero bytes so the page record
// (header, data, end-of-data block, padding) is a multiple of 32 bytes, and
// the slots of records 0x1A (image checksum: dataSum + kPrntEndOfDataSum),
// 0x1F (black pixel count) and 0x18. Writes at most kPrntMaxTrailerBytes at
// out and returns the count.
size_t PJL_BuildEndPageCmd(uint8_t* out, uint32_t dataLength, uint32_t dataSum,
                           uint32_t blackDots);
// Job end: records 0x33, 0x17, then "@PJL EOJ" and the closing UEL.
std::array<uint8_t, kPrntJobEndBytes> PJL_BuildCloseJobCmdType1();

// 16-bit sum of the page data bytes.
uint16_t PrntDataSum(const uint8_t* data, size_t length);
