// The streaming bilinear scaler. Column and row positions and weights are
// computed once per image (rows as far as output is produced), so the inner
// loop is table lookups and a few multiplications per byte. Source lines
// that later output rows still need are kept in the carry area between calls.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "common/bitmap/ibitmap.h"
#include "common/trace/trace.h"

struct iBitmapScaleState {
    // The image the state was built for.
    int srcWidth = 0;
    int dstWidth = 0;
    int bits = 0;
    int bytesPerPixel = 0;
    uint32_t srcStride = 0;
    uint32_t dstStride = 0;
    float xRatio = 0;
    float yRatio = 0;
    float rowOrigin = 0;  // oy

    // Carry area: the last carryLines source lines seen, oldest first; sized
    // to the lines actually kept (usually one or two).
    std::vector<uint8_t> carry;
    uint32_t carryLines = 0;

    // Per output column.
    std::vector<float> colFrac, colRest;
    std::vector<int32_t> colOff0, colOff1;
    // Per output row, extended as output is produced.
    std::vector<float> rowFrac, rowRest;
    std::vector<int32_t> row0, row1;

    // The last two source lines interpolated across (by line number): when
    // enlarging, consecutive output rows share them.
    struct Across {
        int64_t line = -1;
        std::vector<float> values;  // output width x bytes per pixel
    };
    Across across[2];
};

iBitmap::iBitmap() = default;
iBitmap::~iBitmap() = default;

namespace {

// Ratios outside this range would make an image of more than 65,535 lines
// from one line, or nothing from 65,535 lines.
constexpr float kMinRatio = 1.0f / 65536.0f;
constexpr float kMaxRatio = 65535.0f;

bool UsableRatio(float r) { return std::isfinite(r) && r >= kMinRatio && r <= kMaxRatio; }

int64_t Trunc(float v) { return static_cast<int64_t>(v); }

// Output rows a call of c lines produces after N lines in and M rows out,
// with L lines carried.
int64_t RowsForCall(float ry, int64_t c, int64_t N, int64_t M, int64_t L) {
    int64_t n;
    if (ry > 1) {
        n = std::max(Trunc(static_cast<float>(c + N - 1) * ry) - M,
                     Trunc(static_cast<float>(L - 1) * ry));
    } else {
        n = Trunc(static_cast<float>(c + N) * ry) - Trunc(static_cast<float>(N) * ry);
    }
    return std::max<int64_t>(n, 0);
}

// Makes the row tables cover output rows 0 .. rows-1.
void ExtendRowTables(iBitmapScaleState& s, size_t rows) {
    size_t have = s.row0.size();
    if (rows <= have) return;
    rows = std::max(rows, have + have / 2);
    s.rowFrac.resize(rows);
    s.rowRest.resize(rows);
    s.row0.resize(rows);
    s.row1.resize(rows);
    for (size_t j = have; j < rows; ++j) {
        const float sy = static_cast<float>(j) / s.yRatio + s.rowOrigin;
        const float top = std::floor(sy);
        s.row0[j] = static_cast<int32_t>(top);
        s.row1[j] = s.row0[j] + 1;
        s.rowFrac[j] = sy - top;
        s.rowRest[j] = 1 - s.rowFrac[j];
    }
}

void BuildState(iBitmap& obj, int w, int h, int c, int W, float rx, float ry, int bits) {
    auto state = std::make_unique<iBitmapScaleState>();
    iBitmapScaleState& s = *state;
    s.srcWidth = w;
    s.dstWidth = W;
    s.bits = bits;
    s.bytesPerPixel = bits / 8;
    s.srcStride = iBitmap_LineBytes(bits, w);
    s.dstStride = iBitmap_LineBytes(bits, W);
    s.xRatio = rx;
    s.yRatio = ry;
    s.rowOrigin = ry > 1 ? 0.0f : 1 - ry;


    const int p = s.bytesPerPixel;
    const float ox = rx > 1 ? 0.0f : 1 - rx;
    s.colFrac.resize(W);
    s.colRest.resize(W);
    s.colOff0.resize(W);
    s.colOff1.resize(W);
    for (auto& a : s.across) a.values.resize(static_cast<size_t>(W) * s.bytesPerPixel);
    for (int i = 0; i < W; ++i) {
        const float sx = std::min(static_cast<float>(i) / rx + ox, static_cast<float>(w - 1));
        const float left = std::floor(sx);
        s.colFrac[i] = sx - left;
        s.colRest[i] = 1 - s.colFrac[i];
        s.colOff0[i] = p * static_cast<int32_t>(left);
        // The right neighbour of the last column is the last column itself.
        s.colOff1[i] = std::min(s.colOff0[i] + p, p * (w - 1));
    }

    // The expected output height plus a margin; extended when more is produced.
    const double expected = std::max(0.0, static_cast<double>(h) * ry) + 15.0 * c;
    ExtendRowTables(s, static_cast<size_t>(std::min(expected, double{1 << 20})));

    obj.scale = std::move(state);
    obj.dwSrcLinesIn = 0;
    obj.dwLinesOut = 0;
}

void Release(iBitmap& obj) {
    obj.scale.reset();
    obj.dwSrcLinesIn = 0;
    obj.dwLinesOut = 0;
}

// One source line interpolated across to the output columns.
template <int P>
void InterpolateAcross(const iBitmapScaleState& s, const uint8_t* line, float* out) {
    const int W = s.dstWidth;
    for (int i = 0; i < W; ++i) {
        const float cf = s.colFrac[i];
        const float cr = s.colRest[i];
        const uint8_t* a = line + s.colOff0[i];
        const uint8_t* b = line + s.colOff1[i];
        for (int k = 0; k < P; ++k) out[i * P + k] = a[k] * cr + b[k] * cf;
    }
}

const float* Across(iBitmapScaleState& s, int64_t number, const uint8_t* line, int64_t keepLine) {
    for (auto& a : s.across)
        if (a.line == number) return a.values.data();
    auto& slot = s.across[0].line == keepLine ? s.across[1] : s.across[0];
    slot.line = number;
    switch (s.bytesPerPixel) {
        case 1: InterpolateAcross<1>(s, line, slot.values.data()); break;
        case 2: InterpolateAcross<2>(s, line, slot.values.data()); break;
        case 3: InterpolateAcross<3>(s, line, slot.values.data()); break;
        default: InterpolateAcross<4>(s, line, slot.values.data()); break;
    }
    return slot.values.data();
}

// An output row between two interpolated lines; values round up from .1.
void Blend(const float* up, const float* lo, float fy, float fyRest, int count, uint8_t* out) {
    for (int x = 0; x < count; ++x) {
        const float v = up[x] * fyRest + lo[x] * fy + 0.9f;
        out[x] = v >= 255.0f ? 255 : static_cast<uint8_t>(v);
    }
}

// Stores the last `keep` of the lines seen so far (the carried lines followed
// by this call's) in the carry area, which already has room for them.
void Carry(iBitmapScaleState& s, const uint8_t* src, uint32_t c, uint32_t keep) {
    const size_t stride = s.srcStride;
    if (keep > c) {
        const uint32_t old = keep - c;  // from the carry area, at most carryLines
        std::memmove(s.carry.data(), s.carry.data() + (s.carryLines - old) * stride,
                     old * stride);
        std::memcpy(s.carry.data() + old * stride, src, c * stride);
    } else if (keep > 0) {
        std::memcpy(s.carry.data(), src + (c - keep) * stride, keep * stride);
    }
    s.carryLines = keep;
}

}  // namespace

int iBitmap_ScaleLinesFor(const iBitmap* obj, int rows, float yRatio) {
    if (!obj || rows < 1) return 0;
    if (!obj->scale) {
        return UsableRatio(yRatio) ? static_cast<int>(RowsForCall(yRatio, rows, 0, 0, 0)) : 0;
    }
    const iBitmapScaleState& s = *obj->scale;
    return static_cast<int>(
        RowsForCall(s.yRatio, rows, obj->dwSrcLinesIn, obj->dwLinesOut, s.carryLines));
}

int iBitmap_ScaleProcess(iBitmap* obj, const uint8_t* src, int w, int h, int c, uint8_t* dst,
                         int W, float rx, float ry, int bits) {
    if (!obj) return 0;
    if (!src) {
        Release(*obj);
        return 0;
    }
    DBG_SCOPE(1, "iBitmap_ScaleProcess");
    if (c < 1 || !dst) return 0;

    if (!obj->scale) {
        if (w < 1 || W < 1 || iBitmap_LineBytes(bits, w) == 0 ||
            iBitmap_LineBytes(bits, W) == 0 || bits < 8 || !UsableRatio(rx) ||
            !UsableRatio(ry)) {
            Dbg_Msg(4, "can't scale w = %d, W = %d, bits = %d, ratio %f x %f!", w, W, bits,
                    static_cast<double>(rx), static_cast<double>(ry));
            return 0;
        }
        try {
            BuildState(*obj, w, h, c, W, rx, ry, bits);
        } catch (const std::bad_alloc&) {
            Dbg_Msg(4, "alloc memory fail!");
            Release(*obj);
            return 0;
        }
    }
    iBitmapScaleState& s = *obj->scale;
    if (w != s.srcWidth || W != s.dstWidth || bits != s.bits) {
        Dbg_Msg(4, "scaler state is for w = %d, W = %d, bits = %d!", s.srcWidth, s.dstWidth,
                s.bits);
        return 0;
    }

    const int64_t N = obj->dwSrcLinesIn;
    const int64_t M = obj->dwLinesOut;
    const int64_t L = s.carryLines;
    const int64_t n = RowsForCall(s.yRatio, c, N, M, L);
    if (M + n > INT32_MAX || N + c > UINT32_MAX) {
        Dbg_Msg(4, "image too large!");
        return 0;
    }
    // Lines the rows after this call can still need: from line `used` on.
    const int64_t used = Trunc(static_cast<float>(M + n) / s.yRatio);
    const int64_t keep = std::clamp<int64_t>(c + N - used, 0, c + L);
    try {
        ExtendRowTables(s, static_cast<size_t>(M + n));
        const size_t carryBytes = static_cast<size_t>(keep) * s.srcStride;
        if (s.carry.size() < carryBytes) s.carry.resize(carryBytes);
    } catch (const std::bad_alloc&) {
        Dbg_Msg(4, "alloc memory fail!");
        return 0;
    }

    // Source lines by number: older lines from the carry area, the others
    // from this call's rows; a number outside the lines held (past the bottom
    // edge, or older than the carry) stands for the nearest line held.
    const size_t Ss = s.srcStride;
    auto held = [&](int64_t number) {
        return std::clamp<int64_t>(number, N - L, N + c - 1);
    };
    auto line = [&](int64_t number) -> const uint8_t* {
        return number < N ? s.carry.data() + (number - N + L) * Ss : src + (number - N) * Ss;
    };

    const int bytes = s.dstWidth * s.bytesPerPixel;
    for (int64_t k = 0; k < n; ++k) {
        const int64_t j = M + k;
        const int64_t upper = held(s.row0[j]);
        const int64_t lower = held(s.row1[j]);
        const float* up = Across(s, upper, line(upper), lower);
        const float* lo = Across(s, lower, line(lower), upper);
        Blend(up, lo, s.rowFrac[j], s.rowRest[j], bytes,
              dst + k * static_cast<int64_t>(s.dstStride));
    }

    Carry(s, src, static_cast<uint32_t>(c), static_cast<uint32_t>(keep));
    Dbg_Msg(1, "save line = %d", static_cast<int>(keep));

    obj->dwSrcLinesIn += static_cast<uint32_t>(c);
    obj->dwLinesOut += static_cast<uint32_t>(n);
    Dbg_Msg(1, "return %d line", static_cast<int>(n));
    return static_cast<int>(n);
}
