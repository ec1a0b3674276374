#pragma once

#include <QImage>

/// The top-left corner of a rounding of `radius` in a `side` square, in `format` (one with
/// alpha): opaque black where the corner is cut away, clear inside the rounding, antialiased
/// between. Mirrored, it serves the other corners.
QImage RoundedCornerCoverage(int side, double radius,
                             QImage::Format format = QImage::Format_ARGB32_Premultiplied);
