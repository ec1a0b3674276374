/*
 * Pure arithmetic that keeps no state between calls: a grid search by brute force over column
 * counts, the resolution for capturing a tile, and a doubling retry delay. Sizes under 1 are
 * raised to 1 before dividing, so an empty window cannot cause a division by zero.
 */
#include "capture/ApplicationTileLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>

TileGrid LayoutTiles(const std::vector<QSizeF>& sizes, const QSizeF& bounds) {
    TileGrid grid;
    const int n = int(sizes.size());
    if (n == 0 || bounds.isEmpty()) {
        return grid;
    }
    int best = 1;
    double bestArea = -1;
    for (int c = 1; c <= n; ++c) {
        // Rounds up so that each tile gets a cell: 5 tiles in 2 columns need 3 rows.
        const int r = (n + c - 1) / c;
        const double cellW = bounds.width() / c;
        const double cellH = bounds.height() / r;
        double area = 0;
        for (const QSizeF& size : sizes) {
            const double f =
                std::min(cellW / std::max(size.width(), 1.0), cellH / std::max(size.height(), 1.0));
            // Two 800x600 windows in 1600x600 bounds: one column scales by 0.5 and shows 240000 in
            // total, two columns scale by 1 and show 960000, so two win.
            area += size.width() * size.height() * f * f;
        }
        if (area > bestArea) {  // a later count must be strictly better
            bestArea = area;
            best = c;
        }
    }
    grid.columns = best;
    grid.rows = (n + best - 1) / best;
    const double cellW = bounds.width() / grid.columns;
    const double cellH = bounds.height() / grid.rows;
    const double dx = std::min(2.0, cellW / 8);
    const double dy = std::min(2.0, cellH / 8);
    for (int k = 0; k < n; ++k) {
        QRectF cell((k % best) * cellW, (k / best) * cellH, cellW, cellH);
        if (n > 1) {
            cell.adjust(dx, dy, -dx, -dy);
        }
        grid.cells.push_back(cell);
    }
    return grid;
}

double TileCaptureScale(double canvasWidth, double windowWidth, std::size_t tileCount) {
    const double spread = std::max(std::sqrt(double(tileCount)), 1.0);
    return std::clamp(2 * canvasWidth / (std::max(windowWidth, 1.0) * spread), 0.25, 1.0);
}

double TileRetryDelay(unsigned long long failures) {
    if (failures == 0) {
        return 0;
    }
    if (failures > 3) {
        return std::numeric_limits<double>::infinity();
    }
    return double(1ULL << (failures - 1));
}
