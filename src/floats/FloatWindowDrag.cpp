#include "floats/FloatWindowDrag.h"

#include <QWidget>
#include <QWindow>

void FloatWindowDrag::begin(QWidget* widget, const QPointF& globalPress) {
    QWidget* window = widget->window();
    QWindow* handle = window->windowHandle();
    _following = handle == nullptr || !handle->startSystemMove();
    _grab = globalPress - QPointF(window->pos());
}

bool FloatWindowDrag::follow(QWidget* widget, const QPointF& globalPointer) {
    if (_following) {
        widget->window()->move((globalPointer - _grab).toPoint());
    }
    return _following;
}
