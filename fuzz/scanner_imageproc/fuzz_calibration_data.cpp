// What the device answers during calibration and analysis: the shading
// format with its dark and white lines, the calibration format with raw
// data, and a colour matrix, all taken from the input.
#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <span>
#include <vector>

#include "scanner/imageproc/correction.h"
#include "scanner/imageproc/rawdata.h"
#include "scanner/imageproc/shading.h"

namespace ip = tq482::scanner::imageproc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 32 + 8 + 18 + 1) return 0;
    std::span<const uint8_t> in(data, size);
    const auto format = ip::ParseShadingFormat(in.subspan<0, 32>());
    const uint8_t mode = in[32];
    const std::span<const uint8_t, 8> status = in.subspan<33, 8>();
    std::array<uint8_t, ip::kColorMatrixWire> matrix{};
    std::copy(in.begin() + 41, in.begin() + 59, matrix.begin());
    const auto rest = in.subspan(59);

    ip::ShadingLayout layout;
    if (ip::PlanShading(format, mode % 5, layout) && layout.rawBytes <= (1u << 20)) {
        // The device sent what it sent: shorter or longer than announced.
        const size_t half = rest.size() / 2;
        ip::BuildShadingTables(format, layout, rest.first(half), rest.subspan(half), format.width);
    }

    const auto cali = ip::ParseCaliFormat(in.subspan<0, 32>());
    if (size_t{cali.width} * 3 <= (1u << 20)) ip::AnalyseRawData(cali, ip::FirstAnalysedSample(status), rest);
    ip::PrnuHeader(cali);

    const auto m = ip::DecodeColorMatrix(matrix);
    const auto again = ip::EncodeColorMatrix(m);
    // The fraction is truncated both ways: a second trip may lose one step.
    if (!again || std::abs(ip::DecodeColorMatrix(*again).coefficient[0] - m.coefficient[0]) > 10) __builtin_trap();
    return 0;
}
