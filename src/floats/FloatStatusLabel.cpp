/*
 * A small styled label that starts hidden and can tell how tall it must be for a given width. It
 * doesn't resize itself: the caller asks `textHeight()` and sets the geometry.
 */
#include "floats/FloatStatusLabel.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace {
constexpr int kMaxLines = 3;
constexpr int kPadding = 2;
}  // namespace

FloatStatusLabel::FloatStatusLabel(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("float-status"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
    QFont small = font();
    small.setPixelSize(12);
    setFont(small);
    setAutoFillBackground(false);
    setStyleSheet(
        QStringLiteral(
            "QLabel { color: white; background-color: rgba(0, 0, 0, 191); padding: %1px; }")
            .arg(kPadding));
    hide();
}

// Text is measured in the width left between the paddings, since the style sheet takes that space
// too. With a line spacing of 15, five wrapped lines measure 75, are cut to 45, and give 45 + 4 =
// 49. Empty text, or a width with no room between the paddings, gives 0.
double FloatStatusLabel::textHeight(double width) const {
    if (text().isEmpty() || width <= 2 * kPadding) {
        return 0;
    }
    const QFontMetricsF metrics(font());
    const QRectF needed = metrics.boundingRect(QRectF(0, 0, width - 2 * kPadding, 1e6),
                                               Qt::AlignCenter | Qt::TextWordWrap, text());
    const double lines = std::min(needed.height(), metrics.lineSpacing() * kMaxLines);
    return std::ceil(lines) + 2 * kPadding;
}
