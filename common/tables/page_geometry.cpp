// Pixel geometry of a page (Lres_ routines) and the N-up resize scale.
// Pixel conversions run in 64-bit integers: at 1200 dpi the products pass
// 2^31 (A4: 21000 x 1200 x 100). Integer division gives the same truncated
// results as the floating-point form of the formulas.
#include <algorithm>
#include <cmath>

#include "common/tables/tables.h"
#include "common/trace/trace.h"

namespace {

// length (hundredths of a millimetre) x dpi, in pixels x 10, truncated.
int64_t TenthPixels(int64_t hundredthsMm, int dpi) { return hundredthsMm * dpi * 100 / 25400; }

const ResolutionEntry& ResolutionRow(int resCode) { return gResolutionTable[LocateResTblInx(resCode)]; }

bool IsTablePaper(int paperCode) {
    return paperCode != 0 && paperCode != kPaperUser && paperCode < kPaperCustomFirst;
}

// Printable extent: paper less both margins, rounded down to 32 pixels.
uint32_t Printable(uint32_t paperPixels, int totalMargin) {
    int64_t v = static_cast<int64_t>(paperPixels) - totalMargin;
    return v <= 0 ? 0 : static_cast<uint32_t>(v & ~int64_t{31});
}

}  // namespace

int Lib_PageMargin() {
    if (!Dbg_IsModuleDebugOn()) return kDefaultPageMargin;
    return std::clamp(Dbg_GetSettings().pageMargin, 0, kMaxPageMargin);
}

int Lres_GetPageMargin(int resCode) {
    DBG_SCOPE(1, "Lres_GetPageMargin");
    // PageMargin is in tenths of a millimetre: x dpi x m x 100 / 25400 pixels.
    int offset = static_cast<int>(int64_t{ResolutionRow(resCode).xDpi} * Lib_PageMargin() * 100 / 25400);
    Dbg_Msg(1, "Offset = %d", offset);
    return offset;
}

void Lres_CalPaperPixels(int resCode, const PaperFormat* paper, uint32_t* x, uint32_t* y) {
    DBG_SCOPE(1, "Lres_CalPaperPixels");
    int inx = LocateResTblInx(resCode);
    const ResolutionEntry& res = gResolutionTable[inx];
    Dbg_Msg(1, "inx = %d", inx);
    Dbg_Msg(1, "x-dpi = %d", res.xDpi);
    Dbg_Msg(1, "y-dpi = %d", res.yDpi);
    if (!paper) return;
    // (hundredths / 10) x dpi x 100 / 25400
    if (x) *x = static_cast<uint32_t>(TenthPixels(paper->width, res.xDpi) / 10);
    if (y) *y = static_cast<uint32_t>(TenthPixels(paper->length, res.yDpi) / 10);
}

void Lres_CalPaperFormat(int paperCode, int width, int length, int resCode, int scale,
                         int /*pagesPerSheet*/, PaperFormat* out) {
    DBG_SCOPE(1, "Lres_CalPaperFormat");
    Dbg_Msg(1, "Print out dm paper id = %d", paperCode);
    if (!out) return;
    const int totalMargin = 2 * Lres_GetPageMargin(resCode);
    const ResolutionEntry& res = ResolutionRow(resCode);
    if (scale <= 0) scale = 1000;

    if (IsTablePaper(paperCode)) {
        int index = Lib_LocatePaperFormatIdx(paperCode);
        *out = gPaperTable[index];
        Dbg_Msg(1, "index = %d", index);
        Dbg_Msg(1, "pOutPaperFmt->code = %d", out->code);
    } else {
        Dbg_Msg(1, "customer paper");
        *out = PaperFormat{};
        out->code = static_cast<uint16_t>(paperCode);
        out->devCode = kDevPaperUser;
        out->width = static_cast<uint32_t>(std::max(width, 0)) * 10;
        out->length = static_cast<uint32_t>(std::max(length, 0)) * 10;
        out->enabled = 1;
        out->paperFeed = 1;
    }

    out->XPaperSize = static_cast<uint32_t>(TenthPixels(out->width, res.xDpi) / 10);
    out->YPaperSize = static_cast<uint32_t>(TenthPixels(out->length, res.yDpi) / 10);
    out->XPhys = Printable(out->XPaperSize, totalMargin);
    out->YPhys = Printable(out->YPaperSize, totalMargin);
    out->outXPhys = static_cast<uint32_t>(int64_t{out->XPhys} * scale / 1000);
    out->outYPhys = static_cast<uint32_t>(int64_t{out->YPhys} * scale / 1000);
    // An enlarged image is wider than the paper: the offset is then negative,
    // stored two's complement in the unsigned field.
    out->XPrintingOffset = static_cast<uint32_t>((int64_t{out->XPaperSize} - out->outXPhys) / 2);
    out->YPrintingOffset = static_cast<uint32_t>((int64_t{out->YPaperSize} - out->outYPhys) / 2);

    Dbg_Msg(1, "XPaperSize = %d", static_cast<int>(out->XPaperSize));
    Dbg_Msg(1, "YPaperSize = %d", static_cast<int>(out->YPaperSize));
    Dbg_Msg(1, "xPhy = %d", static_cast<int>(out->XPhys));
    Dbg_Msg(1, "yPhy = %d", static_cast<int>(out->YPhys));
}

void Lres_CalPaperSize(int paperCode, int width, int length, int resCode, int scale,
                       int16_t* outWidth, int16_t* outHeight) {
    DBG_SCOPE(1, "Lres_CalPaperSize");
    PaperFormat row{};
    Lres_CalPaperFormat(paperCode, width, length, resCode, scale, 1, &row);
    if (outWidth) *outWidth = static_cast<int16_t>(row.outXPhys);
    if (outHeight) *outHeight = static_cast<int16_t>(row.outYPhys);
}

int16_t Lib_CalculatePaperResizeScale(int pagesPerSheet, int srcPaperCode, int dstPaperCode,
                                      int userWidth, int userLength) {
    DBG_SCOPE(1, "Lib_CalculatePaperResizeScale");
    // All sizes in hundredths of a millimetre; m is one side's margin in tenths.
    const int64_t m = Lib_PageMargin();
    const int64_t base = 20 * m;

    const PaperFormat& dst = gPaperTable[Lib_LocatePaperFormatIdx(dstPaperCode)];
    int64_t tw = dst.width;
    int64_t th = dst.length;
    int64_t sw, sh;
    if (srcPaperCode == kPaperUser) {
        sw = int64_t{userWidth} * 10;
        sh = int64_t{userLength} * 10;
    } else {
        const PaperFormat& src = gPaperTable[Lib_LocatePaperFormatIdx(srcPaperCode)];
        sw = src.width;
        sh = src.length;
    }
    Dbg_Msg(1, "nSrcW = %d", static_cast<int>(sw));
    Dbg_Msg(1, "nSrcH = %d", static_cast<int>(sh));
    Dbg_Msg(1, "nDstW = %d", static_cast<int>(tw));
    Dbg_Msg(1, "nDstH = %d", static_cast<int>(th));
    Dbg_Msg(1, "nup = %d", pagesPerSheet);

    sw -= base;
    sh -= base;
    int64_t cellMargin = base;
    if (pagesPerSheet >= 2) {
        double gaps = std::trunc(std::max(std::sqrt(static_cast<double>(pagesPerSheet)), 2.0) - 1.0);
        cellMargin += 10 * m * static_cast<int64_t>(gaps);
    }
    tw -= cellMargin;
    th -= cellMargin;

    int64_t nw, nh;
    if (pagesPerSheet == 2) {
        if (th > 0 && 2 * tw * tw > th * th) {
            nw = th / 2;
            nh = th * th / (2 * tw);
        } else {
            nw = th > 0 ? tw * tw / th : 0;
            nh = tw;
        }
    } else if (pagesPerSheet == 6) {
        nw = th / 3;
        nh = tw / 2;
    } else {
        int64_t k = std::max<int64_t>(1, static_cast<int64_t>(std::sqrt(static_cast<double>(std::max(pagesPerSheet, 1)))));
        nh = th / k;
        nw = th > 0 ? nh * tw / th : 0;
    }
    Dbg_Msg(1, "newW = %d", static_cast<int>(nw));
    Dbg_Msg(1, "newH = %d", static_cast<int>(nh));

    // A source no larger than the margins (a user size of nothing) would
    // divide by zero: keep the page at 100 %.
    if (sw <= 0 || sh <= 0 || nw <= 0 || nh <= 0) {
        Dbg_Msg(4, "paper smaller than its margins");
        return 1000;
    }
    int64_t tmpW = nw * 1000 / sw;
    int64_t tmpH = nh * 1000 / sh;
    Dbg_Msg(1, "tmpW = %d", static_cast<int>(tmpW));
    Dbg_Msg(1, "tmpH = %d", static_cast<int>(tmpH));
    int16_t scale = static_cast<int16_t>(std::min(tmpW, tmpH));
    Dbg_Msg(1, "scale = %d", scale);
    return scale;
}
