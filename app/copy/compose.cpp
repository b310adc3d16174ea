#include "app/copy/compose.h"

#include <algorithm>

namespace tq482::copy {
namespace {

int Trunc(double v) { return static_cast<int>(v); }

// Two pages turned a quarter turn and stacked in the two halves of a canvas
// the size of the first page.
Placement TwoUp(int sheetFill, Size page, Size canvas) {
    Placement p;
    if (sheetFill == 0) {
        p.newCanvas = true;
        canvas = page;
    }
    p.canvas = canvas;
    const int halfHeight = canvas.height / 2;
    // The first page's ratio uses its own height, the second's the canvas's
    // (the same for pages of one size); 32-bit real as the sheet was laid out.
    const float r = static_cast<float>(sheetFill == 0 ? page.height / 2 : halfHeight) / static_cast<float>(page.width);
    p.resizeTo = {Trunc(0.95 * halfHeight), Trunc(0.95 * page.height * static_cast<double>(r))};
    p.rotate = true;
    const int turnedWidth = p.resizeTo.height;
    p.x = (canvas.width - turnedWidth) / 2;
    p.y = sheetFill == 0 ? 0 : halfHeight;
    p.sheet = {0, 0, canvas.width, canvas.height};
    return p;
}

// Four pages, each a little under a quarter, in the four quarters.
Placement FourUp(int sheetFill, Size page, Size canvas) {
    Placement p;
    if (sheetFill == 0) {
        p.newCanvas = true;
        canvas = page;
    }
    p.canvas = canvas;
    p.resizeTo = {Trunc(0.95 * (page.width / 2)), Trunc(0.95 * (page.height / 2))};
    p.x = (sheetFill % 2 ? canvas.width / 2 : 0) + 17;
    p.y = (sheetFill >= 2 ? canvas.height / 2 : 0) + 17;
    p.sheet = {0, 0, canvas.width, canvas.height};
    return p;
}

// Cards side by side, on a canvas of twice the first card's size; the sheet
// so far is the canvas's top-left part that holds cards.
Placement Cards(int sheetFill, Size page, Size canvas) {
    Placement p;
    p.resizeTo = {Trunc(page.width * 0.95), Trunc(page.height * 0.95)};
    if (sheetFill == 0) {
        p.newCanvas = true;
        canvas = {2 * p.resizeTo.width, 2 * p.resizeTo.height};
    }
    p.canvas = canvas;
    const int halfW = canvas.width / 2, halfH = canvas.height / 2;
    p.x = sheetFill % 2 ? halfW : 0;
    p.y = sheetFill >= 2 ? halfH : 0;
    switch (sheetFill) {
        case 0: p.sheet = {0, 0, halfW, halfH}; break;
        case 1: p.sheet = {0, 0, canvas.width, halfH}; break;
        default: p.sheet = {0, 0, canvas.width, canvas.height}; break;
    }
    return p;
}

}  // namespace

Placement PlacePage(int layout, int scanSize, int sheetFill, Size page, Size canvas) {
    sheetFill = std::clamp(sheetFill, 0, layout - 1);
    if (scanSize == kBusinessCardSize) return Cards(sheetFill, page, canvas);
    return layout == 2 ? TwoUp(sheetFill, page, canvas) : FourUp(sheetFill, page, canvas);
}

Rect ClipToCanvas(const Rect& r, Size c) {
    const int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
    const int x1 = std::min(r.x + r.width, c.width), y1 = std::min(r.y + r.height, c.height);
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

Size SingleCardOffset(Size sheet) {
    // Measured on the sheet as stored (turned): across from its height, down from its width.
    return {Trunc(sheet.height * 2.0 / 3.0), Trunc(sheet.width * 0.4)};
}

}  // namespace tq482::copy
