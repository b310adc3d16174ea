// The preview and the pages' small pictures, drawn with QPainter on images:
// a miniature of the output sheet for the working record (orientation, pages
// per sheet, scaling, borders, text watermark, negative), composed off-screen
// and laid onto the control in two block operations.
#pragma once
#include <QImage>

#include "ui/model/uidata.h"

// Raster operations of the block copies.
enum class Rop { Copy, NotCopy, And, Xor };

// Stretches the source rectangle (of `source`, or of picture `bitmap` when
// bitmap is not 0) to sw x xScale/100 by sh x yScale/100 at (dx, dy).
// Nothing without UI data, or for a picture that does not exist.
void Util_StretchBitmapFunc(const UIDATA* ui, const QImage* source, int sx, int sy, int sw, int sh, int bitmap,
                            QImage& dest, int dx, int dy, int xScale, int yScale, Rop rop);

// Flags of Util_DrawBitmapFunc.
inline constexpr unsigned kCentreHorizontally = 0x10;
inline constexpr unsigned kCentreVertically = 0x20;
// Copies width x height of the source (or picture `bitmap`) to (dx, dy) at
// `scale` per cent: below 100 the destination shrinks, above it only
// 100/scale of the source is shown at full size. A mask picture is ANDed
// first and makes the default operation XOR. rop null: Copy, or XOR after a mask.
void Util_DrawBitmapFunc(const UIDATA* ui, const QImage* source, int sx, int sy, int width, int height, int bitmap,
                         QImage& dest, int dx, int dy, int mask, const Rop* rop, int scale, unsigned flags);

// Cell borders and the text watermark of the sheet, into `surface`.
void Util_DrawNupWatermarkAndBorder(const UIDATA* ui, QImage& surface, const WM_ITEM* item, bool drawText,
                                    int orientation, int pagesPerSheet, int border, int scale);

// The whole preview into `control` (item: the watermark being edited, or
// null for the record's own). Returns false when nothing was drawn.
bool Util_DrawNupParer(const UIDATA* ui, QImage& control, const WM_ITEM* item);

// Paints a page's owner-drawn control: preview 951, logo 950 (device page:
// centred vertically), device logo 750, collate illustration 502. The
// preview library's export; the target is 32-bit RGB.
extern "C" int Tq482_PaintControl(const UIDATA* ui, int controlId, const UiPaintTarget* target, const WM_ITEM* item);
