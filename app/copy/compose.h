// Where each scanned page goes on a copy sheet: the geometry of the one-,
// two- and four-up sheets and of business cards, in the page's own pixels.
// A placement may reach past the canvas (a page much taller than wide on a
// two-up sheet); pasting clips it to the canvas.
#pragma once

namespace tq482::copy {

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};

inline constexpr int kBusinessCardSize = 4;  // the scan size index of business cards

// One page onto the sheet canvas.
struct Placement {
    bool newCanvas = false;  // make the canvas first: white, `canvas` in size, the page's depth
    Size canvas;             // the canvas size (made now or held from the sheet's first page)
    Size resizeTo;           // the page is resized to this ...
    bool rotate = false;     // ... then turned a quarter turn clockwise, the image grown to fit
    int x = 0, y = 0;        // ... and pasted with its top-left here (clipped to the canvas)
    Rect sheet;              // the part of the canvas that is the sheet so far
    bool operator==(const Placement&) const = default;
};

// The placement of a page of `page` size as page number sheetFill (0-based)
// of its sheet, for layout 2 or 4; `canvas` is the canvas the sheet's first
// page made (ignored for the first page). Business cards (scan size 4) are
// placed side by side on a canvas twice the first card's size.
Placement PlacePage(int layout, int scanSize, int sheetFill, Size page, Size canvas);

// The part of r that lies on a canvas of size c (empty when none).
Rect ClipToCanvas(const Rect& r, Size c);

// Where a business-card sheet of layout 2 holding one card is printed: its
// top-left offset, in the sheet's pixels, for a stored (turned) sheet of
// `sheet` size.
Size SingleCardOffset(Size sheet);

}  // namespace tq482::copy
