#include "core/StackView.h"

StackView::StackView(bool horizontal, int spacing, QWidget* parent)
    : QWidget(parent),
      _horizontal(horizontal),
      _layout(
          new QBoxLayout(horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, this)) {
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(spacing);
    // Views pack at the start; the room left over stays after them.
    _layout->addStretch(1);
}

void StackView::addArrangedSubview(QWidget* view) {
    _layout->insertWidget(_layout->count() - 1, view, 0,
                          _horizontal ? Qt::AlignVCenter : Qt::AlignLeading);
}
