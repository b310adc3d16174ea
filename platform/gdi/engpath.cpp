// Path drawing of the engine stand-in: paths are turned into outlines,
// stroked by FreeType's stroker and rasterised by its anti-aliasing
// rasteriser; a pixel at least half covered is drawn with the brush by the
// mix, inside the clip.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_STROKER_H

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/gdi/engdraw.h"
#include "platform/gdi/engdraw_internal.h"

namespace {

std::mutex gFreeTypeLock;  // one library, used by one caller at a time

FT_Library Library() {
    static FT_Library library = [] {
        FT_Library l = nullptr;
        return FT_Init_FreeType(&l) == 0 ? l : nullptr;
    }();
    return library;
}

// An outline of one figure in 26.6 pixels, moved by (dx, dy) sixty-fourths.
struct Figure {
    std::vector<FT_Vector> points;
    std::vector<char> tags;
    short end = 0;
    FT_Outline outline{};

    Figure(const std::vector<POINTFIX>& fixed, FT_Pos dx, FT_Pos dy, bool evenOdd) {
        for (const POINTFIX& p : fixed) points.push_back({FT_Pos{p.x} * 4 + dx, FT_Pos{p.y} * 4 + dy});
        tags.assign(points.size(), FT_CURVE_TAG_ON);
        end = static_cast<short>(points.size() - 1);
        outline.n_points = static_cast<short>(points.size());
        outline.n_contours = 1;
        outline.points = points.data();
        outline.tags = tags.data();
        outline.contours = &end;
        outline.flags = evenOdd ? FT_OUTLINE_EVEN_ODD_FILL : FT_OUTLINE_NONE;
    }
};

struct SpanTarget {
    const PathDraw* draw;
};

void Spans(int y, int count, const FT_Span* spans, void* user) {
    const PathDraw* draw = static_cast<SpanTarget*>(user)->draw;
    for (int i = 0; i < count; ++i)
        if (spans[i].coverage >= 128) draw->span(y, spans[i].x, spans[i].x + spans[i].len);
}

bool Render(FT_Outline* outline, const PathDraw& draw) {
    SpanTarget target{&draw};
    FT_Raster_Params params{};
    params.source = outline;
    params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
    params.gray_spans = &Spans;
    params.user = &target;
    params.clip_box = {0, 0, draw.width, draw.height};
    return FT_Outline_Render(Library(), outline, &params) == 0;
}

}  // namespace

bool RasterisePath(const std::vector<POINTFIX>& points, bool closed, const PathDraw& draw, bool fill,
                   bool evenOdd, LONG strokeWidth) {
    if (points.size() < 2 || points.size() > 32000) return false;
    std::lock_guard g(gFreeTypeLock);
    if (!Library()) return false;
    if (fill) {
        Figure figure(points, 0, 0, evenOdd);
        return Render(&figure.outline, draw);
    }
    // Strokes run along pixel centres: a line at x covers pixel column x.
    Figure figure(points, 32, 32, false);
    FT_Stroker stroker = nullptr;
    if (FT_Stroker_New(Library(), &stroker) != 0) return false;
    FT_Stroker_Set(stroker, FT_Fixed{std::max<LONG>(strokeWidth, 1)} * 32, FT_STROKER_LINECAP_SQUARE,
                   FT_STROKER_LINEJOIN_MITER_FIXED, FT_Fixed{4} << 16);
    bool ok = FT_Stroker_ParseOutline(stroker, &figure.outline, closed ? 0 : 1) == 0;
    FT_UInt nPoints = 0, nContours = 0;
    ok = ok && FT_Stroker_GetCounts(stroker, &nPoints, &nContours) == 0;
    FT_Outline stroked{};
    ok = ok && FT_Outline_New(Library(), nPoints, static_cast<FT_Int>(nContours), &stroked) == 0;
    if (ok) {
        stroked.n_points = 0;
        stroked.n_contours = 0;
        FT_Stroker_Export(stroker, &stroked);
        ok = Render(&stroked, draw);
        FT_Outline_Done(Library(), &stroked);
    }
    FT_Stroker_Done(stroker);
    return ok;
}
