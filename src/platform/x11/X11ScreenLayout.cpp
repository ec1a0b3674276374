/*
 * Turns monitor, toolkit and resource data into the screen list, in points, and into stable
 * identifiers, without talking to the X server. X11PointMapping gives each monitor a scale;
 * X11ScreenInfos then uses such a mapping to convert root pixels to points and flips the result to
 * a bottom-left origin. The UUID functions share one hash-based builder and differ in their seed.
 */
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

double X11MonitorScale(const QRect& monitor, const std::vector<X11ToolkitScreen>& toolkit,
                       double fallback) {
    // Origins must match exactly; a toolkit screen that merely overlaps the monitor is passed
    // over.
    for (const X11ToolkitScreen& screen : toolkit) {
        if (screen.origin == monitor.topLeft()) {
            return screen.scale;
        }
    }
    for (const X11ToolkitScreen& screen : toolkit) {
        if (screen.primary) {
            return screen.scale;
        }
    }
    return fallback;
}

PointMapping X11PointMapping(const std::vector<X11Monitor>& monitors,
                             const std::vector<X11ToolkitScreen>& toolkit, double fallback) {
    std::vector<ScaledScreen> screens;
    for (const X11Monitor& m : monitors) {
        screens.push_back(ScaledScreen{m.rect, X11MonitorScale(m.rect, toolkit, fallback)});
    }
    return PointMapping(std::move(screens));
}

// The input measures y downwards and the result measures it upwards from the main monitor's bottom
// edge. With mainMaxY 1080, a rectangle at y 100 and 200 high gets y = 1080 - 300 = 780.
QRectF X11BottomLeftFrame(const QRectF& rootRect, double mainMaxY) {
    return QRectF(rootRect.x(), mainMaxY - (rootRect.y() + rootRect.height()), rootRect.width(),
                  rootRect.height());
}

QString X11UuidFromSeed(const QByteArray& seed) {
    QByteArray digest = QCryptographicHash::hash(seed, QCryptographicHash::Sha256).left(16);
    // Mark it as a name-based UUID so that it reads as a well-formed one.
    digest[6] = char((digest[6] & 0x0F) | 0x50);
    // These two bits make the fourth group start with 8, 9, A or B: a byte of 0xFF becomes 0xBF.
    digest[8] = char((digest[8] & 0x3F) | 0x80);
    return QUuid::fromRfc4122(digest).toString(QUuid::WithoutBraces).toUpper();
}

QString X11DisplayUuid(const X11Monitor& monitor) {
    if (!monitor.edid.isEmpty()) {
        // The prefix keeps the kinds of seed apart, so an EDID and an output name with equal bytes
        // still give different UUIDs.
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
        // A value of 144 gives 1.5. One that is unreadable or out of range is skipped, and a later
        // matching line may still answer.
        if (ok && dpi >= 48 && dpi <= 960) {
            return dpi / 96.0;
        }
    }
    return 1.0;
}

std::vector<ScreenInfo> X11ScreenInfos(const std::vector<X11Monitor>& monitors,
                                       const std::optional<QRect>& workarea,
                                       const PointMapping& mapping) {
    std::vector<ScreenInfo> screens;
    int main = X11MainMonitorIndex(monitors);
    if (main < 0) {
        return screens;
    }
    const QRectF mainFrame = mapping.pointsFromPixels(monitors[main].rect);
    const double mainMaxY = mainFrame.bottom();
    auto add = [&](const X11Monitor& m) {
        ScreenInfo info;
        info.displayID = m.displayID;
        const QRectF frame = mapping.pointsFromPixels(m.rect);
        const double scale = mapping.scaleForPoints(frame);
        info.frame = X11BottomLeftFrame(frame, mainMaxY);
        // On a monitor of 1920x1080 pixels at the root origin with scale 2, a work area starting
        // at y 40 gives a visible part at point y 20, 520 high.
        const QRect visible = workarea ? m.rect.intersected(*workarea) : m.rect;
        // The part of the work area on this monitor, in this monitor's scale.
        const QRectF visiblePoints =
            visible.isEmpty()
                ? frame
                : QRectF(frame.topLeft() + QPointF(visible.topLeft() - m.rect.topLeft()) / scale,
                         QSizeF(visible.size()) / scale);
        info.visibleFrame = X11BottomLeftFrame(visiblePoints, mainMaxY);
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
