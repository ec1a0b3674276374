#pragma once

#include <QImage>
#include <QString>

/// The picture of a window that was never seen on screen: a plain frame with a title bar showing
/// the application's icon and the window's title, and the icon again in the middle of the body.
/// Opaque everywhere; `icon` may be null. A null image for an empty size.
QImage X11DrawWindowPlaceholder(QSize size, const QString& title, const QImage& icon);
