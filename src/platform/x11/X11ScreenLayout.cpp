#include "platform/x11/X11ScreenLayout.h"

#include <QCryptographicHash>
#include <QUuid>

int X11MainMonitorIndex(const std::vector<X11Monitor>& monitors) {
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        if (monitors[i].rect.topLeft() == QPoint(0, 0)) {
            return int(i);
        }
    }
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        if (monitors[i].primary) {
            return int(i);
        }
    }
    return monitors.empty() ? -1 : 0;
}

QRectF X11BottomLeftFrame(const QRect& rootRect, int mainMaxY) {
    return QRectF(rootRect.x(), mainMaxY - (rootRect.y() + rootRect.height()), rootRect.width(),
                  rootRect.height());
}

QString X11UuidFromSeed(const QByteArray& seed) {
    QByteArray digest = QCryptographicHash::hash(seed, QCryptographicHash::Sha256).left(16);
    // Mark it as a name-based UUID so that it reads as a well-formed one.
    digest[6] = char((digest[6] & 0x0F) | 0x50);
    digest[8] = char((digest[8] & 0x3F) | 0x80);
    return QUuid::fromRfc4122(digest).toString(QUuid::WithoutBraces).toUpper();
}

QString X11DisplayUuid(const X11Monitor& monitor) {
    if (!monitor.edid.isEmpty()) {
        return X11UuidFromSeed("edid:" + monitor.edid);
    }
    return X11UuidFromSeed("output:" + monitor.name.toUtf8());
}

QString X11SpaceUuid(uint32_t index) {
    return X11UuidFromSeed("desktop:" + QByteArray::number(index));
}

double X11ScaleFromResources(const QByteArray& resources) {
    for (const QByteArray& line : resources.split('\n')) {
        int colon = line.indexOf(':');
        if (colon < 0 || line.left(colon).trimmed() != "Xft.dpi") {
            continue;
        }
        bool ok = false;
        double dpi = line.mid(colon + 1).trimmed().toDouble(&ok);
        if (ok && dpi >= 48 && dpi <= 960) {
            return dpi / 96.0;
        }
    }
    return 1.0;
}

std::vector<ScreenInfo> X11ScreenInfos(const std::vector<X11Monitor>& monitors,
                                       const std::optional<QRect>& workarea, double scale) {
    std::vector<ScreenInfo> screens;
    int main = X11MainMonitorIndex(monitors);
    if (main < 0) {
        return screens;
    }
    const int mainMaxY = monitors[main].rect.y() + monitors[main].rect.height();
    auto add = [&](const X11Monitor& m) {
        ScreenInfo info;
        info.displayID = m.displayID;
        info.frame = X11BottomLeftFrame(m.rect, mainMaxY);
        QRect visible = workarea ? m.rect.intersected(*workarea) : m.rect;
        info.visibleFrame = X11BottomLeftFrame(visible.isEmpty() ? m.rect : visible, mainMaxY);
        info.localizedName = m.name;
        info.backingScaleFactor = scale;
        screens.push_back(info);
    };
    add(monitors[main]);
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        if (int(i) != main) {
            add(monitors[i]);
        }
    }
    return screens;
}
