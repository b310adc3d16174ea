// Between the engine stand-in's drawing services and its path rasteriser.
#pragma once
#include <functional>
#include <vector>

#include "platform/gdi/engdraw.h"

// Where a rasterised path goes: pixels [x0, x1) of row y, inside width x
// height.
struct PathDraw {
    int width = 0, height = 0;
    std::function<void(int y, int x0, int x1)> span;
};

// Fills the figure (closed), or strokes it (strokeWidth pixels wide, open
// unless closed). False when it cannot be rasterised.
bool RasterisePath(const std::vector<POINTFIX>& points, bool closed, const PathDraw& draw, bool fill, bool evenOdd,
                   LONG strokeWidth);
