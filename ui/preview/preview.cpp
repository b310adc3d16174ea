/*
 * Paints the printer UI's preview controls into a caller's 32-bit pixel buffer. Tq482_PaintControl
 * wraps the buffer in a QImage without copying and picks a drawing by control id. Fixed pictures
 * go through Util_DrawBitmapFunc; the sheet preview goes through Util_DrawNupParer, which scales
 * the sheet picture to fit, paints it (inverted for the negative option), ANDs an offscreen layer
 * of watermark text and page borders over it, and frames it with lines.
 */
#include "ui/preview/preview.h"

#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "common/tables/tables.h"
#include "common/textwm/textwm.h"
#include "common/trace/trace.h"
#include "platform/gdi/dc.h"
#include "platform/text/utf.h"
#include "ui/preview/bitmaps.h"

namespace {

// Copy and any other value map to a plain source copy; the three raster operations combine source
// and destination bitwise.
QPainter::CompositionMode Mode(Rop rop) {
    switch (rop) {
        case Rop::NotCopy: return QPainter::RasterOp_NotSource;
        case Rop::And: return QPainter::RasterOp_SourceAndDestination;
        case Rop::Xor: return QPainter::RasterOp_SourceXorDestination;
        default: return QPainter::CompositionMode_Source;
    }
}

// Nearest-pixel stretch of src's rectangle onto dest's with the operation.
void Blit(const QImage& src, QRect from, QImage& dest, QRect to, Rop rop) {
    // Only an unscaled copy is clipped: a from rectangle at x = -2, 10 wide, over an 8-wide source
    // becomes x 0, 8 wide, and to shifts right by 2 and narrows to 8, so every pixel keeps its
    // place.
    if (from.size() == to.size()) {
        // An unscaled copy takes only what the source has.
        const QRect clipped = from.intersected(src.rect());
        to = QRect(to.topLeft() + (clipped.topLeft() - from.topLeft()), clipped.size());
        from = clipped;
    }
    if (from.isEmpty() || to.isEmpty()) return;
    const QImage part = src.copy(from).convertToFormat(QImage::Format_RGB32);
    const QImage scaled = part.size() == to.size() ? part : part.scaled(to.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    QPainter p(&dest);
    p.setCompositionMode(Mode(rop));
    p.drawImage(to.topLeft(), scaled);
}

// A 1-pixel black line from (x1, y1) to (x2, y2), both ends drawn, along one
// axis: solid (1) or dashed (3: 4 on, 2 off, counted from the start).
void Line(QImage& img, int x1, int y1, int x2, int y2, int style) {
    const int dx = x2 > x1 ? 1 : x2 < x1 ? -1 : 0, dy = y2 > y1 ? 1 : y2 < y1 ? -1 : 0;
    const int steps = std::max(std::abs(x2 - x1), std::abs(y2 - y1));
    for (int i = 0; i <= steps; ++i) {
        // Style 3 draws steps 0..3 of every six and skips 4 and 5, counting from (x1, y1), so the
        // dash pattern depends on which end the line starts from.
        if (style == 3 && i % 6 >= 4) continue;
        const int x = x1 + dx * i, y = y1 + dy * i;
        if (x >= 0 && y >= 0 && x < img.width() && y < img.height()) img.setPixel(x, y, 0xFF000000u);
    }
}

// The outline of a rectangle: solid (1) or dotted (2), pixel by pixel so the
// pattern does not depend on the paint engine.
void Outline(QImage& img, int x, int y, int w, int h, int style) {
    auto put = [&](int px, int py, int i) {
        // Dotted keeps even positions only, each edge counting from its own left or top end.
        if (style == 2 && i % 2 != 0) return;
        if (px >= 0 && py >= 0 && px < img.width() && py < img.height()) img.setPixel(px, py, 0xFF000000u);
    };
    for (int i = 0; i < w; ++i) {
        put(x + i, y, i);
        put(x + i, y + h - 1, i);
    }
    for (int i = 0; i < h; ++i) {
        put(x, y + i, i);
        put(x + w - 1, y + i, i);
    }
}

// The item's text drawn by the platform's text drawing (a 96-dpi memory
// context, 1 bit) into the rectangle; its black pixels laid onto img.
void WatermarkText(QImage& img, const QRect& cell, const WM_ITEM& item, int pages) {
    namespace g = tq482::gdi;
    // An empty cell draws nothing; each failure to get a context or bitmap returns after releasing
    // what was already made.
    if (cell.width() < 1 || cell.height() < 1) return;
    g::HDC dc = g::CreateCompatibleDC(nullptr);
    if (!dc) return;
    g::HMEMBMP bmp = g::CreateBitmap(cell.width(), cell.height(), 1);
    if (!bmp) {
        g::DeleteDC(dc);
        return;
    }
    g::HMEMBMP old = g::SelectBitmap(dc, bmp);
    g::PatBlt(dc, 0, 0, cell.width(), cell.height(), g::WHITENESS);
    const g::RECT rect{0, 0, cell.width(), cell.height()};
    znDrawWatermarkText(dc, rect, item, 18, 1, 0, pages);
    g::SelectBitmap(dc, old);
    // DIB rows are padded to 32 bits: a 40-pixel cell needs (40 + 31) / 32 = 2 words, 8 bytes per
    // row.
    const int stride = ((cell.width() + 31) / 32) * 4;
    std::vector<uint8_t> rows(static_cast<size_t>(stride) * cell.height());
    g::BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = cell.width();
    // A negative height asks for top-down rows, so row y of the buffer is row y of the cell.
    h.biHeight = -cell.height();
    h.biPlanes = 1;
    h.biBitCount = 1;
    if (g::GetDIBits(dc, bmp, 0, static_cast<uint32_t>(cell.height()), rows.data(), &h, nullptr) > 0) {
        for (int y = 0; y < cell.height(); ++y)
            for (int x = 0; x < cell.width(); ++x) {
                // Pixel x sits in byte x / 8, most significant bit first; a set bit is taken as
                // white and left alone, so only the text's pixels reach img.
                const bool white = rows[static_cast<size_t>(y) * stride + x / 8] & (0x80 >> (x % 8));
                const int px = cell.x() + x, py = cell.y() + y;
                if (!white && px >= 0 && py >= 0 && px < img.width() && py < img.height())
                    img.setPixel(px, py, 0xFF000000u);
            }
    }
    g::DeleteBitmap(bmp);
    g::DeleteDC(dc);
}

// The record's watermark for the preview: the first valid text entry whose
// name and text equal the record's, both exactly.
const WM_ITEM* RecordWatermark(const UIDATA* ui) {
    const PRIVDEVMODE& p = ui->working.pdm;
    for (int i = 1; i < WM_TEXT_LIST_CAPACITY; ++i) {
        const WM_ITEM& e = ui->textList[i];
        if (e.wValid && std::u16string_view(e.szName) == p.wmName && std::u16string_view(e.szString) == p.wmString) {
            Dbg_Msg(1, "got same item");
            return &e;
        }
    }
    return nullptr;
}

}  // namespace

void Util_StretchBitmapFunc(const UIDATA* ui, const QImage* source, int sx, int sy, int sw, int sh, int bitmap,
                            QImage& dest, int dx, int dy, int xScale, int yScale, Rop rop) {
    DBG_SCOPE(1, "Util_StretchBitmapFunc");
    if (!ui) return;
    // The destination size is the source size times each scale in percent, truncated: sw 72 at
    // xScale 78 gives 56.
    const int dw = sw * xScale / 100, dh = sh * yScale / 100;
    Dbg_Msg(1, "SrcW=%d SrcH=%d", sw, sh);
    Dbg_Msg(1, "DstW=%d DstH=%d", dw, dh);
    Dbg_Msg(1, "XnScale=%d YnScale=%d ", xScale, yScale);
    const QImage* src = source;
    if (bitmap != 0) src = Util_GetBitmap(bitmap);
    if (!src) return;
    Blit(*src, QRect(sx, sy, sw, sh), dest, QRect(dx, dy, dw, dh), rop);
}

void Util_DrawBitmapFunc(const UIDATA* ui, const QImage* source, int sx, int sy, int width, int height, int bitmap,
                         QImage& dest, int dx, int dy, int mask, const Rop* rop, int scale, unsigned flags) {
    DBG_SCOPE(1, "Util_DrawBitmapFunc");
    Dbg_Msg(1, "nScale = %d", scale);
    if (!ui) return;
    int srcW = width, srcH = height, dstW = width, dstH = height;
    // Below 100 the destination shrinks; above 100 a smaller source part fills the whole
    // destination, zooming in: width 100 at scale 200 copies 50 source columns onto 100.
    if (scale < 100) {
        dstW = width * scale / 100;
        dstH = height * scale / 100;
    } else if (scale > 100) {
        srcW = width * 100 / scale;
        srcH = height * 100 / scale;
    }
    const QImage* src = source;
    if (bitmap != 0) {
        src = Util_GetBitmap(bitmap);
        if (!src) return;
        // Centring applies only to numbered pictures at scale 100, and only when the picture is
        // smaller than the area: a 180-high picture in 200 rows moves down by 10 and is drawn at
        // its own height.
        if (scale == 100) {
            if ((flags & kCentreVertically) && src->height() < dstH) {
                dy += (dstH - src->height()) / 2;
                dstH = srcH = src->height();
            }
            if ((flags & kCentreHorizontally) && src->width() < dstW) {
                dx += (dstW - src->width()) / 2;
                dstW = srcW = src->width();
            }
        }
    }
    if (!src) return;
    bool masked = false;
    // Masks numbered 1..8999 and different from the picture are ANDed first; they are white around
    // the shape and the pictures black, so the AND clears the shape's area and the XOR that
    // follows sets the picture there while the surroundings keep their pixels.
    if (mask >= 1 && mask <= 8999 && mask != bitmap) {
        if (const QImage* m = Util_GetBitmap(mask)) {
            Blit(*m, QRect(sx, sy, srcW, srcH), dest, QRect(dx, dy, dstW, dstH), Rop::And);
            masked = true;
        }
    }
    const Rop op = rop ? *rop : masked ? Rop::Xor : Rop::Copy;
    Dbg_Msg(1, scale == 100 ? "BitBlt call" : "StretchBlt call");
    Dbg_Msg(1, "SrcW = %d", srcW);
    Dbg_Msg(1, "SrcH = %d", srcH);
    Dbg_Msg(1, "DstW = %d", dstW);
    Dbg_Msg(1, "DstH = %d", dstH);
    Blit(*src, QRect(sx, sy, srcW, srcH), dest, QRect(dx, dy, dstW, dstH), op);
}

void Util_DrawNupWatermarkAndBorder(const UIDATA* ui, QImage& surface, const WM_ITEM* item, bool drawText,
                                    int orientation, int pagesPerSheet, int border, int scale) {
    DBG_SCOPE(1, "Util_DrawNupWatermarkAndBorder");
    if (!ui) return;
    const int pages = pagesPerSheet == 0 ? 1 : pagesPerSheet;
    PreviewCells c;
    if (!Util_PreviewCells(pages, orientation == 2, &c)) return;
    const uint8_t* layout = nullptr;
    if (pages > 1) {
        // Two-up layouts depend on orientation; the other counts ask with 1. A missing layout is
        // only logged.
        layout = Lib_GetNUPLayout(pages == 2 ? orientation : 1, pages,
                                  static_cast<int>(ui->working.pdm.NUPLayoutStyle));
        if (!layout) Dbg_Msg(4, "pLayout error!");
    }
    // Cell sizes round to nearest at the sheet's scale: width 33 at scale 50 gives (1650 + 50) /
    // 100 = 17.
    const auto px = [scale](int v) { return (scale * v + 50) / 100; };
    const int cw = px(c.width), ch = px(c.height), gx = px(c.columnGap), gy = px(c.rowGap);
    // With WMBGApply 2 on a multi-page sheet the text goes only into the cell holding page 0.
    const bool firstOnly = pages > 1 && ui->working.pdm.WMBGApply == 2;
    int index = 0;
    for (int r = 0; r < c.rows; ++r) {
        const int y = c.top + r * (ch + gy);
        for (int col = 0; col < c.columns; ++col, ++index) {
            const int x = c.left + col * (cw + gx);
            if (item && drawText) {
                // Without a page-order row the first cell stands for the first page.
                const int page = layout ? layout[index] : index;
                Dbg_Msg(1, "layout_ndx = %d", page);
                if (!firstOnly || page == 0) WatermarkText(surface, QRect(x, y, cw, ch), *item, pages);
            }
            // A single page gets no border; border 1 draws a solid outline and 2 every second
            // pixel.
            if (pages > 1 && (border == 1 || border == 2)) Outline(surface, x, y, cw, ch, border);
        }
    }
}

bool Util_DrawNupParer(const UIDATA* ui, QImage& control, const WM_ITEM* item) {
    DBG_SCOPE(1, "Util_DrawNupParer");
    if (!ui || control.isNull()) return false;
    const DEVMODEW& dm = ui->working.dm;
    const PRIVDEVMODE& p = ui->working.pdm;
    int l = 100;
    const auto inRange = [](int v) { return v >= 25 && v <= 400; };
    // The zoom l departs from 100 only for one page per sheet with both scales within 25..400:
    // dmScale 50 and ScaleRatio 100 give 50.
    if (p.NUP < 2 && inRange(dm.dmScale) && inRange(p.ScaleRatio)) l = dm.dmScale * p.ScaleRatio / 100;
    const int sheet = Util_SheetBitmap(static_cast<int>(p.NUP), dm.dmOrientation);
    if (sheet == 0) return false;
    const bool landscape = Util_SheetIsLandscape(sheet);
    const int sw = landscape ? 102 : 72, sh = landscape ? 72 : 102;
    Dbg_Msg(1, "SrcW = %d", sw);
    Dbg_Msg(1, "SrcH = %d", sh);
    const int cw = control.width(), chh = control.height();
    // A control smaller than the sheet gives a ratio below 100 and a larger one keeps 100, so the
    // sheet is never enlarged. Example: a 60 x 80 control and a 72 x 102 sheet give 83 and 78, so
    // s = 78 and a 56 x 79 sheet at x 2, y 0.
    const int rx = cw < sw ? cw * 100 / sw : 100, ry = chh < sh ? chh * 100 / sh : 100;
    // One scale for both axes: the smaller ratio, so the sheet keeps its
    // proportions and fits the control.
    const int s = std::min(rx, ry);
    const int dstW = sw * s / 100, dstH = sh * s / 100;
    Dbg_Msg(1, "DstW=%d DstH=%d", dstW, dstH);
    Dbg_Msg(1, "rcScaleX=%d rcScaleY=%d ", rx, ry);
    Dbg_Msg(1, "Xscale=%d Yscale=%d ", s, s);
    int dstX = (cw - dstW) / 2;
    if (dstX == 0) dstX = 1;
    const int dstY = (chh - dstH) / 2;
    Dbg_Msg(1, "DstX=%d DstY=%d", dstX, dstY);
    // A shrunk sheet covers only part of the full-size area, so that area and a margin are
    // whitened first.
    if (l < 100) {
        QPainter wp(&control);
        wp.fillRect(QRect(QPoint(dstX - 2, dstY - 2), QPoint(dstX + dstW + 4, dstY + dstH + 4)), Qt::white);
    }
    if (dstW < 1 || dstH < 1) return false;
    // The sheet is stretched into an offscreen image at s, then drawn onto the control at l,
    // inverted when Negative is 1.
    QImage off(dstW, dstH, QImage::Format_RGB32);
    off.fill(Qt::white);
    Util_StretchBitmapFunc(ui, nullptr, 0, 0, sw, sh, sheet, off, 0, 0, s, s, Rop::Copy);
    const Rop sheetRop = p.Negative == 1 ? Rop::NotCopy : Rop::Copy;
    Util_DrawBitmapFunc(ui, &off, 0, 0, dstW, dstH, 0, control, dstX, dstY, 0, &sheetRop, l, 0);

    off.fill(Qt::white);
    Dbg_Msg(1, "wmName = %s", tq482::platform::Utf16ToUtf8(p.wmName).c_str());
    Dbg_Msg(1, "wmString = %s", tq482::platform::Utf16ToUtf8(p.wmString).c_str());
    // A passed item takes precedence; otherwise only a text watermark (WMBGEnable 0) is looked up
    // in the list. Text is drawn only when WMBGEnable is 0, even for a passed item.
    const WM_ITEM* mark = item ? item : (p.WMBGEnable == 0 ? RecordWatermark(ui) : nullptr);
    Util_DrawNupWatermarkAndBorder(ui, off, mark, p.WMBGEnable == 0, dm.dmOrientation, static_cast<int>(p.NUP),
                                   static_cast<int>(p.NUPBorder), s);
    const Rop andOp = Rop::And;
    // The overlay is black on white, so ANDing adds its black pixels and leaves the sheet
    // elsewhere; its scale is capped at 100, so a zoom does not enlarge it.
    Util_DrawBitmapFunc(ui, &off, 0, 0, dstW, dstH, 0, control, dstX, dstY, 0, &andOp, std::min(l, 100), 0);

    int w = dstW, h = dstH;
    if (l < 100) {
        w = w * l / 100;
        h = h * l / 100;
    }
    // The frame follows the sheet's drawn size, which shrinks with l below 100.
    const int right = dstX + w - 1, bottom = dstY + h - 1;
    Line(control, dstX, bottom, dstX, dstY, 1);
    Line(control, dstX, dstY, right, dstY, 1);
    const int edge = l > 100 ? 3 : 1;  // the sheet goes on beyond the visible part
    Line(control, right, dstY, right, bottom, edge);
    Line(control, right, bottom, dstX, bottom, edge);
    return true;
}

extern "C" __attribute__((visibility("default"))) int Tq482_PaintControl(const UIDATA* ui, int controlId,
                                                                       const UiPaintTarget* target,
                                                                       const WM_ITEM* item) {
    if (!UI_ValidUiData(ui) || !target || !target->pixels || target->width < 1 || target->height < 1) return 0;
    // The QImage draws straight into the caller's pixels; stride counts 32-bit pixels, hence 4
    // bytes each.
    QImage img(reinterpret_cast<uchar*>(target->pixels), target->width, target->height, target->stride * 4,
               QImage::Format_RGB32);
    const DRVDEVMODE& r = ui->working;
    const bool device = ui->mode == UI_MODE_DEVICE || ui->mode == UI_MODE_DEVICE_SAVE;
    switch (controlId) {
        case 951:
            return Util_DrawNupParer(ui, img, item) ? 1 : 0;
        case 950:
            Util_DrawBitmapFunc(ui, nullptr, 0, 0, img.width(), img.height(), 1000, img, 0, 0, 0, nullptr, 100,
                                device ? kCentreVertically : 0);
            return 1;
        case 750:
            Util_DrawBitmapFunc(ui, nullptr, 0, 0, img.width(), img.height(), 1002, img, 0, 0, 1003, nullptr, 100,
                                kCentreHorizontally | kCentreVertically);
            return 1;
        case 502: {
            // Collation counts when either the public or the private field is 1; 1014 and 1017
            // start the uncollated and collated groups, the next number is the reversed picture
            // and the one after it the mask.
            const int base = (r.dm.dmCollate == 1 || r.pdm.Collate == 1) ? 1017 : 1014;
            const int picture = base + (r.pdm.ReverseOrder == 1 ? 1 : 0);
            Util_DrawBitmapFunc(ui, nullptr, 0, 0, img.width(), img.height(), picture, img, 0, 0, base + 2, nullptr,
                                100, 0);
            return 1;
        }
        default:
            return 0;
    }
}
