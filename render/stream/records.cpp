/*
 * Builds the printer data stream's byte blocks, either into zeroed fixed-size arrays or at a
 * caller's buffer. PrntPutRecord is the one record encoder. The block builders place its records
 * at 32-byte offsets, so slot bytes a record does not reach stay zero. A page goes out as the
 * setup block, then the page header, the data and the trailer from PJL_BuildEndPageCmd. The job
 * header comes before the first page and the close block after the last. No state is kept between
 * calls.
 */
#include "render/stream/records.h"

#include <cstring>
#include <string_view>

namespace {

constexpr std::string_view kUel = "\x1b%-12345X";
constexpr std::string_view kEnterLanguage = "@PJL\r\n@PJL ENTER LANGUAGE=PL\r\n";
constexpr std::string_view kEoj = "@PJL\r\n@PJL EOJ\r\n";
constexpr uint8_t kEndOfData[9] = {0x1B, 0xFF, '-', '1', '2', '3', '4', '5', 'X'};

// Lo and Hi give bits 0-7 and 8-15; callers shift by 16 first to reach the upper half of a 32-bit
// value.
uint8_t Lo(uint32_t v) { return static_cast<uint8_t>(v); }
uint8_t Hi(uint32_t v) { return static_cast<uint8_t>(v >> 8); }

// Only the characters are copied, with no terminator. The returned end pointer lets calls be
// chained.
uint8_t* PutText(uint8_t* out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

}  // namespace

// The length goes in one byte. The check byte is the negated sum of the bytes before it. For
// example, command 0x32 with no params gives 0B 04 32, which sum to 0x41, so the check byte is
// 0xBF and the record is 4 bytes.
size_t PrntPutRecord(uint8_t* out, uint8_t command, std::initializer_list<uint8_t> params) {
    const size_t length = 3 + params.size() + 1;
    out[0] = 0x0B;
    out[1] = static_cast<uint8_t>(length);
    out[2] = command;
    std::copy(params.begin(), params.end(), out + 3);
    uint8_t sum = 0;
    for (size_t i = 0; i + 1 < length; ++i) sum = static_cast<uint8_t>(sum + out[i]);
    out[length - 1] = static_cast<uint8_t>(-sum);
    return length;
}

// Bit 0x10 is always set; 0x80 marks a text watermark, 0x01 an image watermark, and 0x02 any NUP
// other than 1.
uint8_t PrntJobFlags(bool textWatermark, bool imageWatermark, uint32_t NUP) {
    return static_cast<uint8_t>(0x10 | (textWatermark ? 0x80 : 0) | (imageWatermark ? 0x01 : 0) |
                                (NUP != 1 ? 0x02 : 0));
}

std::array<uint8_t, kPrntJobHeaderBytes> PJL_BuildStartJobCmd(const PrntPageSetup& s) {
    std::array<uint8_t, kPrntJobHeaderBytes> b{};
    PutText(PutText(b.data(), kUel), kEnterLanguage);  // bytes 0-38, zeros to 63
    // The text ends before byte 64, so records go in the slots at 64, 96 and 128, and the rest of
    // each slot stays zero.
    PrntPutRecord(&b[64], 0x11, {0, PrntJobFlags(s.textWatermark, s.imageWatermark, s.NUP)});
    PrntPutRecord(&b[96], 0x19, {static_cast<uint8_t>(s.tonerSaving != 0 ? 1 : 0)});
    PrntPutRecord(&b[128], 0x15, {Lo(s.density)});
    return b;
}

std::array<uint8_t, kPrntPageSetupBytes> PJL_BuildStartPageCmd(const PrntPageSetup& s) {
    std::array<uint8_t, kPrntPageSetupBytes> b{};
    // Two copies of media 2 go out as media 0.
    const uint32_t media = (s.cCopies == 2 && s.mediaCode == 2) ? 0 : static_cast<uint32_t>(s.mediaCode);
    // Without host collation the printer makes the copies of each page.
    const uint32_t copies = s.collate ? 1 : s.dmCopies;
    // Negative offsets go out as two's-complement, so -1 is sent as FF FF.
    const auto xOff = static_cast<uint32_t>(s.XPrintingOffset);
    const auto yOff = static_cast<uint32_t>(s.YPrintingOffset);
    const auto sheet = static_cast<uint32_t>(s.sheetNo);
    // Its 14 parameters make an 18-byte record that fits slot 0. Dpi is sent divided by 10, so 600
    // becomes 60, and copies, offsets and sheet go as 16-bit little-endian values.
    PrntPutRecord(&b[0], 0x12,
                  {s.paperCode, Lo(media), Lo(s.xDpi / 10), Lo(s.yDpi / 10),
                   Lo(static_cast<uint32_t>(s.trayCode)), 0, Lo(copies), Hi(copies), Lo(xOff),
                   Hi(xOff), Lo(yOff), Hi(yOff), Lo(sheet), Hi(sheet)});
    // For any paper code other than 255, the slot at 32 stays all zeros.
    if (s.paperCode == 255) {
        const uint32_t outY = s.outYPhys + (s.yDpi == 1200 ? 4 : 0);
        PrntPutRecord(&b[32], 0x13,
                      {Lo(s.paperWidthPx), Hi(s.paperWidthPx), Lo(s.paperLengthPx),
                       Hi(s.paperLengthPx), Lo(s.outXPhys), Hi(s.outXPhys), Lo(outY), Hi(outY)});
    }
    PrntPutRecord(&b[64], 0x32, {});
    return b;
}

std::array<uint8_t, kPrntPageHeaderBytes> PJL_BuildPageHeaderType1(uint8_t compression,
                                                                  uint32_t fmWidth,
                                                                  uint32_t fmHeight,
                                                                  uint32_t rawSize) {
    std::array<uint8_t, kPrntPageHeaderBytes> b{};
    // Width and height are each written twice, and rawSize in four bytes. The 14 params make 18
    // bytes, exactly kPrntPageHeaderBytes, with no padding.
    PrntPutRecord(b.data(), kPrntPageHeaderCommand,
                  {0, compression, Lo(fmWidth), Hi(fmWidth), Lo(fmHeight), Hi(fmHeight),
                   Lo(fmWidth), Hi(fmWidth), Lo(fmHeight), Hi(fmHeight), Lo(rawSize),
                   Hi(rawSize), Lo(rawSize >> 16), Hi(rawSize >> 16)});
    return b;
}

size_t PJL_BuildEndPageCmd(uint8_t* out, uint32_t dataLength, uint32_t dataSum,
                           uint32_t blackDots) {
    // Zeroing the full maximum makes the padding bytes zero; out must have kPrntMaxTrailerBytes of
    // room.
    std::memset(out, 0, kPrntMaxTrailerBytes);
    std::memcpy(out, kEndOfData, sizeof kEndOfData);
    // 1 to 32 zero bytes: a record already ending on a 32-byte boundary gets 32.
    const size_t recordSoFar = kPrntPageHeaderBytes + size_t{dataLength} + kPrntEndOfDataBytes;
    // For dataLength 100, 18+100+32 = 150 and 150 % 32 = 22, so padding is 10. For dataLength 78
    // the total is 128 and padding is 32.
    const size_t padding = 32 - recordSoFar % 32;
    uint8_t* slot = out + kPrntEndOfDataBytes + padding;
    // The sum wraps to 16 bits: 0xFF00 + 0x029E = 0x1019E is sent as 0x019E.
    const uint32_t checkSum = (dataSum + kPrntEndOfDataSum) & 0xFFFF;
    PrntPutRecord(slot, 0x1A, {Lo(checkSum), Hi(checkSum)});
    PrntPutRecord(slot + kPrntSlotBytes, 0x1F,
                  {Lo(blackDots), Hi(blackDots), Lo(blackDots >> 16), Hi(blackDots >> 16)});
    PrntPutRecord(slot + 2 * kPrntSlotBytes, 0x18, {});
    // For the dataLength-100 case, this returns 32 + 10 + 96 = 138.
    return kPrntEndOfDataBytes + padding + 3 * kPrntSlotBytes;
}

std::array<uint8_t, kPrntJobEndBytes> PJL_BuildCloseJobCmdType1() {
    std::array<uint8_t, kPrntJobEndBytes> b{};
    PrntPutRecord(&b[0], 0x33, {});
    PrntPutRecord(&b[32], 0x17, {});
    // The three texts take 9 + 16 + 9 = 34 bytes after offset 64, filling the 98-byte block
    // exactly.
    PutText(PutText(PutText(&b[64], kUel), kEoj), kUel);
    return b;
}

// Bytes are summed in 32 bits and cut to 16, so the result is the sum modulo 65536.
uint16_t PrntDataSum(const uint8_t* data, size_t length) {
    uint32_t sum = 0;
    for (size_t i = 0; i < length; ++i) sum += data[i];
    return static_cast<uint16_t>(sum);
}
