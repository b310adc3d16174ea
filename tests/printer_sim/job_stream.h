// Printer data streams built block by block with the render module's own
// block builders (whose bytes the stream tests check against hand-built
// fixtures): a job header, per sheet a page-setup block and a page record,
// the job end. Page data is given as bytes, so a test controls exactly what
// the page holds (pixel bytes that look like records, for instance).
#pragma once
#include <cstdint>
#include <vector>

#include "render/stream/records.h"

namespace tq482::testing {

struct TestPage {
    uint8_t compression = kPrntCompressionJbig;
    uint32_t width = 64, height = 8;  // pixels
    std::vector<uint8_t> data;        // the page data as sent (raw: width / 8 * height bytes)
    uint32_t rawSize = 0;             // 0: width / 8 * height
    uint32_t black = 0;
};

// Offsets of the blocks inside a built job.
struct JobLayout {
    size_t pageSetup[8] = {};  // start of each sheet's page-setup block
    size_t pageRecord[8] = {};  // start of each page header
    size_t jobEnd = 0;
};

inline std::vector<uint8_t> BuildJob(const std::vector<TestPage>& pages, JobLayout* layout = nullptr,
                                     PrntPageSetup setup = {}) {
    std::vector<uint8_t> out;
    auto add = [&](const auto& block) { out.insert(out.end(), std::begin(block), std::end(block)); };
    add(PJL_BuildStartJobCmd(setup));
    for (size_t i = 0; i < pages.size(); ++i) {
        const TestPage& p = pages[i];
        setup.sheetNo = static_cast<int32_t>(i + 1);
        if (layout && i < 8) layout->pageSetup[i] = out.size();
        add(PJL_BuildStartPageCmd(setup));
        if (layout && i < 8) layout->pageRecord[i] = out.size();
        const uint32_t raw = p.rawSize ? p.rawSize : p.width / 8 * p.height;
        add(PJL_BuildPageHeaderType1(p.compression, p.width, p.height, raw));
        add(p.data);
        uint8_t trailer[kPrntMaxTrailerBytes];
        size_t n = PJL_BuildEndPageCmd(trailer, static_cast<uint32_t>(p.data.size()),
                                       PrntDataSum(p.data.data(), p.data.size()), p.black);
        out.insert(out.end(), trailer, trailer + n);
    }
    if (layout) layout->jobEnd = out.size();
    add(PJL_BuildCloseJobCmdType1());
    return out;
}

// A page of coded data: bytes that never form the end-of-data marker.
inline TestPage CodedPage(size_t bytes, uint8_t seed = 1) {
    TestPage p;
    p.data.resize(bytes);
    for (size_t i = 0; i < bytes; ++i) p.data[i] = static_cast<uint8_t>((i * 7 + seed) % 251 + 2);
    return p;
}

}  // namespace tq482::testing
