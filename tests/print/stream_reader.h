// Test-side reader of the printer data stream: splits a job into its blocks,
// checks every record's framing (check byte, 32-byte slots, padding, image
// checksum) and decodes each page's raster with jbigkit's decoder, so the
// print tests compare what the printer would get with an expected page.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct StreamPageSetup {
    uint8_t paperCode = 0, mediaCode = 0, xDpi10 = 0, yDpi10 = 0, trayCode = 0;
    uint16_t copies = 0;
    uint16_t xOffset = 0, yOffset = 0;
    uint16_t sheetNo = 0;
    bool customPaper = false;
    uint16_t paperWidthPx = 0, paperLengthPx = 0, outXPhys = 0, outYPhys = 0;
};

struct StreamPage {
    StreamPageSetup setup;      // the page-setup block in front of the page
    uint8_t compression = 0;    // 0x00 none, 0x20 JBIG
    uint16_t width = 0, height = 0;  // fmWidth, fmHeight of the page header
    uint32_t rawSize = 0;       // uncompressed bytes
    uint32_t lineBytes = 0;     // rawSize / height
    uint32_t blackDots = 0;     // from the trailer
    std::vector<uint8_t> bits;  // decoded page: height lines of lineBytes, 1 = black
    bool Black(uint32_t x, uint32_t y) const {
        return bits[size_t{y} * lineBytes + x / 8] & (0x80 >> (x % 8));
    }
};

struct StreamJob {
    uint8_t jobFlags = 0, tonerSave = 0, density = 0;
    std::vector<StreamPage> pages;
    uint32_t pagesWithoutData = 0;  // page-setup blocks with no page after them
};

// Parses a whole job. Returns false with a reason in `error` on any framing
// fault or undecodable page.
bool ReadStream(const std::vector<uint8_t>& bytes, StreamJob& job, std::string& error);

// Decodes headerless page data (the printer's JBIG: one stripe, three-line
// template, TPBON, AT moved to x-8) of width 8 x lineBytes and `height` lines.
bool DecodeJbigPage(const uint8_t* data, size_t size, uint32_t lineBytes, uint32_t height,
                    std::vector<uint8_t>& bits, std::string& error);
