#include "ui/preview/bitmaps.h"

#include <QPainter>
#include <array>
#include <memory>
#include <mutex>

namespace {

struct CellRow {
    int pages;
    bool landscape;
    PreviewCells cells;
};

constexpr CellRow kCells[] = {
    {1, false, {1, 1, 3, 4, 66, 95, 0, 0}},  {1, true, {1, 1, 4, 4, 95, 64, 0, 0}},
    {2, false, {2, 1, 2, 3, 47, 65, 3, 0}},  {2, true, {1, 2, 3, 2, 66, 48, 0, 2}},
    {4, false, {2, 2, 2, 2, 33, 48, 2, 2}},  {4, true, {2, 2, 2, 3, 48, 32, 2, 2}},
    {9, false, {3, 3, 2, 2, 22, 32, 1, 1}},  {9, true, {3, 3, 2, 4, 32, 21, 1, 1}},
    {16, false, {4, 4, 3, 4, 16, 23, 1, 1}}, {16, true, {4, 4, 3, 3, 23, 16, 1, 1}},
};

// Sheet pictures: number, pages, whether the document is landscape, and
// whether the sheet itself lies landscape (102 x 72).
struct SheetRow {
    int number, pages;
    bool landscapeDocument;
    bool landscapeSheet;
};
constexpr SheetRow kSheets[] = {
    {1009, 1, false, false}, {1004, 1, true, true},   {1010, 2, false, true},  {1005, 2, true, false},
    {1011, 4, false, false}, {1006, 4, true, true},   {1012, 9, false, false}, {1007, 9, true, true},
    {1013, 16, false, false}, {1008, 16, true, true},
};

const QColor kGrey(128, 128, 128);
const QColor kLightGrey(192, 192, 192);
const QColor kNavy(0, 0, 128);

QImage Blank(int w, int h, QColor fill = Qt::white) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(fill);
    return img;
}

// A white sheet with grey bars standing for lines of text, one block per
// logical page where the preview's cells lie.
QImage SheetPicture(const SheetRow& s) {
    QImage img = s.landscapeSheet ? Blank(102, 72) : Blank(72, 102);
    PreviewCells c;
    if (!Util_PreviewCells(s.pages, s.landscapeDocument, &c)) return img;
    QPainter p(&img);
    for (int r = 0; r < c.rows; ++r)
        for (int col = 0; col < c.columns; ++col) {
            const int x = c.left + col * (c.width + c.columnGap), y = c.top + r * (c.height + c.rowGap);
            const int margin = std::max(1, c.width / 8), step = std::max(2, c.height / 12);
            for (int ly = y + margin; ly + 1 < y + c.height - margin; ly += step) {
                const bool shortLine = ((ly - y) / step) % 4 == 3;
                const int w = (c.width - 2 * margin) * (shortLine ? 2 : 3) / 3;
                p.fillRect(x + margin, ly, w, std::max(1, step / 2), kGrey);
            }
        }
    return img;
}

// The logo: the product name on a banded plate.
QImage Logo(int w, int h) {
    QImage img = Blank(w, h);
    QPainter p(&img);
    p.fillRect(0, h / 3, w, h / 3, kNavy);
    p.fillRect(0, h / 3 - 3, w, 2, kLightGrey);
    p.fillRect(0, 2 * h / 3 + 1, w, 2, kLightGrey);
    // A white sheet with its corner folded, on the plate.
    const int sx = w / 2 - h / 8, sy = h / 3 + 3, sw = h / 4, sh = h / 3 - 6;
    p.fillRect(sx, sy, sw, sh, Qt::white);
    p.fillRect(sx + sw - 4, sy, 4, 4, kNavy);
    return img;
}

// A mask: black where the picture is, white around it (AND, then XOR).
QImage DeviceMask(int w, int h) {
    QImage img = Blank(w, h);
    QPainter p(&img);
    p.setBrush(Qt::black);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRect(8, 20, w - 16, h - 40), 12, 12);
    return img;
}

// The device: a box with a paper tray, drawn on black inside its mask.
QImage DevicePicture(int w, int h) {
    QImage img = Blank(w, h, Qt::black);
    QPainter p(&img);
    p.setBrush(kLightGrey);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRect(8, 20, w - 16, h - 40), 12, 12);
    p.fillRect(24, 40, w - 48, 20, kGrey);
    p.fillRect(30, h - 70, w - 60, 30, Qt::white);
    p.fillRect(w - 50, 70, 24, 10, kNavy);
    return img;
}

// Collate illustrations: stacks of sheets marked with their page number as
// that many bars (1 2 3 1 2 3 or 1 1 2 2 3 3), reversed for reverse order;
// their mask is black where sheets are.
QImage Collate(bool collated, bool reverse, bool mask) {
    QImage img = Blank(80, 50, mask ? Qt::white : Qt::black);
    QPainter p(&img);
    for (int i = 0; i < 6; ++i) {
        int n = collated ? i % 3 + 1 : i / 2 + 1;
        if (reverse) n = 4 - n;
        const QRect sheet(4 + i * 12, 10 + (i % 2) * 4, 14, 20);
        if (mask) {
            p.fillRect(sheet, Qt::black);
        } else {
            p.fillRect(sheet, Qt::white);
            p.setPen(Qt::black);
            p.drawRect(sheet.adjusted(0, 0, -1, -1));
            for (int b = 0; b < n; ++b) p.fillRect(sheet.x() + 3, sheet.y() + 4 + b * 4, 8, 2, Qt::black);
        }
    }
    return img;
}

QImage Make(int number) {
    for (const SheetRow& s : kSheets)
        if (s.number == number) return SheetPicture(s);
    switch (number) {
        case 1000: return Logo(94, 55);
        case 1002: return DevicePicture(171, 180);
        case 1003: return DeviceMask(171, 180);
        case 1014: return Collate(false, false, false);
        case 1015: return Collate(false, true, false);
        case 1016: return Collate(false, false, true);
        case 1017: return Collate(true, false, false);
        case 1018: return Collate(true, true, false);
        case 1019: return Collate(true, false, true);
        default: return {};
    }
}

}  // namespace

const QImage* Util_GetBitmap(int number) {
    if (number < kFirstBitmap || number > kLastBitmap) return nullptr;
    static std::mutex lock;
    static std::array<std::unique_ptr<QImage>, kLastBitmap - kFirstBitmap + 1> cache;
    static std::array<bool, kLastBitmap - kFirstBitmap + 1> tried{};
    std::lock_guard g(lock);
    const int i = number - kFirstBitmap;
    if (!tried[i]) {
        tried[i] = true;
        QImage img = Make(number);
        if (!img.isNull()) cache[i] = std::make_unique<QImage>(std::move(img));
    }
    return cache[i].get();  // slots are only ever filled, so the pointer stays valid
}

bool Util_SheetIsLandscape(int number) {
    for (const SheetRow& s : kSheets)
        if (s.number == number) return s.landscapeSheet;
    return false;
}

int Util_SheetBitmap(int pagesPerSheet, int orientation) {
    const int pages = pagesPerSheet == 0 ? 1 : pagesPerSheet;
    for (const SheetRow& s : kSheets)
        if (s.pages == pages && s.landscapeDocument == (orientation == 2)) return s.number;
    return 0;
}

bool Util_PreviewCells(int pagesPerSheet, bool landscape, PreviewCells* out) {
    const int pages = pagesPerSheet == 0 ? 1 : pagesPerSheet;
    for (const CellRow& r : kCells)
        if (r.pages == pages && r.landscape == landscape) {
            *out = r.cells;
            return true;
        }
    return false;
}
