#pragma once

#include <QRectF>
#include <QSizeF>
#include <vector>

/// Where the tiles of an application capture go in their canvas.
struct TileGrid {
    int columns = 0;
    int rows = 0;
    std::vector<QRectF> cells;  ///< one per tile, in tile order; top-left origin
};

/// Lays out tiles of the given window sizes in `bounds`: the column count that shows the largest
/// total window area wins (ties keep fewer columns); cells are inset by up to 2 points a side when
/// there is more than one tile. Empty when there is no tile or the bounds are empty.
TileGrid LayoutTiles(const std::vector<QSizeF>& sizes, const QSizeF& bounds);

/// Pixels per point a tile is captured at: finer for a window narrower than twice the canvas,
/// coarser as tiles multiply, always between 0.25 and 1.
double TileCaptureScale(double canvasWidth, double windowWidth, std::size_t tileCount);

/// Delay before a tile's next try after `failures` failures in a row (1, 2 and 4 seconds);
/// infinity once it has failed four times.
double TileRetryDelay(unsigned long long failures);
