/*
 * Holds a float's buttons in one centred row over a dark rounded background, and measures the
 * width of those not hidden, which is what FloatBarFrame takes to size the bar.
 */
#include "floats/FloatControlsBar.h"

#include <QPainter>

namespace {
constexpr int kSpacing = 4;
constexpr double kCornerRadius = 8;
}  // namespace

FloatControlsBar::FloatControlsBar(QWidget* parent) : QWidget(parent), _row(new QHBoxLayout(this)) {
    _row->setContentsMargins(0, 0, 0, 0);
    _row->setSpacing(kSpacing);
    _row->setAlignment(Qt::AlignCenter);
    hide();
}

void FloatControlsBar::addButton(QWidget* button) {
    _row->addWidget(button, 0, Qt::AlignCenter);
}

double FloatControlsBar::buttonsWidth() const {
    double width = 0;
    int shown = 0;
    for (int i = 0; i < _row->count(); ++i) {
        QWidget* button = _row->itemAt(i)->widget();
        // Asks isHidden, not isVisible: while the bar itself is hidden none of its buttons is
        // visible, and the width would come out as 0.
        if (button != nullptr && !button->isHidden()) {
            // A fixed-size button is as wide as fixed; otherwise the style's hint counts.
            width += button->minimumWidth() == button->maximumWidth() ? button->minimumWidth()
                                                                      : button->sizeHint().width();
            ++shown;
        }
    }
    // Three buttons 20 wide need 60 + 2 * 4 = 68; without the max an empty row would give -4.
    return width + kSpacing * std::max(0, shown - 1);
}

void FloatControlsBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(28, 28, 30, 214));
    painter.drawRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
}
