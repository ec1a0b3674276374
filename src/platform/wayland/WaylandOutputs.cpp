/*
 * Reads the screens from Qt into plain WaylandOutput values and derives everything else from those
 * values alone. ReadWaylandOutputs is the one function here that asks the toolkit; the conversions
 * can run on any list. Displays and screen infos take their number from WaylandDisplayID, so
 * entries for the same output match.
 */
#include "platform/wayland/WaylandOutputs.h"

#include <QCryptographicHash>
#include <QGuiApplication>
#include <QScreen>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace {

QString UuidFromSeed(const QByteArray& seed) {
    QByteArray digest = QCryptographicHash::hash(seed, QCryptographicHash::Sha256).left(16);
    // Marked as a name-based UUID so that it reads as a well-formed one.
    digest[6] = char((digest[6] & 0x0F) | 0x50);
    // The top two bits become 10, the RFC 4122 variant: 0xFF turns into 0xBF. Above, the high half
    // of byte 6 becomes 5, so 0xA7 turns into 0x57.
    digest[8] = char((digest[8] & 0x3F) | 0x80);
    return QUuid::fromRfc4122(digest).toString(QUuid::WithoutBraces).toUpper();
}

// Flips y about the main output's bottom edge. With mainMaxY 1080, a 720 high output right below
// the main one has its bottom at 1800 and gets y = 1080 - 1800 = -720; the main one gets y = 0.
QRectF BottomLeftFrame(const QRectF& frame, double mainMaxY) {
    return QRectF(frame.x(), mainMaxY - frame.bottom(), frame.width(), frame.height());
}

}  // namespace

DisplayID WaylandDisplayID(const QString& outputName) {
    // FNV-1a: short, stable across runs and builds (qHash is seeded per process).
    std::uint32_t hash = 2166136261u;
    for (char byte : outputName.toUtf8()) {
        hash ^= std::uint8_t(byte);
        hash *= 16777619u;
    }
    return hash == 0 ? 1 : hash;
}

QString WaylandDisplayUuid(const WaylandOutput& output) {
    // The prefix keeps a connector name from passing for a serial number. Two like monitors
    // without serials on DP-1 and DP-2 still differ.
    const QString last = output.serialNumber.isEmpty() ? QStringLiteral("connector:") + output.name
                                                       : output.serialNumber;
    // The line breaks keep the fields apart: "AB" with "C" gives another seed than "A" with "BC".
    return UuidFromSeed(
        QStringLiteral("wayland:%1\n%2\n%3").arg(output.manufacturer, output.model, last).toUtf8());
}

std::vector<ShareableDisplay> WaylandShareableDisplays(const std::vector<WaylandOutput>& outputs) {
    std::vector<ShareableDisplay> displays;
    for (const WaylandOutput& o : outputs) {
        ShareableDisplay d;
        d.displayID = WaylandDisplayID(o.name);
        d.frame = o.geometry;
        d.width = int(std::lround(o.geometry.width()));
        d.height = int(std::lround(o.geometry.height()));
        displays.push_back(d);
    }
    return displays;
}

std::vector<ScreenInfo> WaylandScreenInfos(const std::vector<WaylandOutput>& outputs) {
    std::vector<ScreenInfo> screens;
    if (outputs.empty()) {
        return screens;
    }
    auto main = std::find_if(outputs.begin(), outputs.end(),
                             [](const WaylandOutput& o) { return o.primary; });
    if (main == outputs.end()) {
        main = outputs.begin();
    }
    const double mainMaxY = main->geometry.bottom();
    auto add = [&](const WaylandOutput& o) {
        ScreenInfo info;
        info.displayID = WaylandDisplayID(o.name);
        info.frame = BottomLeftFrame(o.geometry, mainMaxY);
        info.visibleFrame = BottomLeftFrame(
            o.availableGeometry.isEmpty() ? o.geometry : o.availableGeometry, mainMaxY);
        info.localizedName = o.name;
        info.backingScaleFactor = o.scale > 0 ? o.scale : 1.0;
        screens.push_back(info);
    };
    add(*main);
    // Compares positions, not values, so that an output equal to the main one is still listed.
    for (auto it = outputs.begin(); it != outputs.end(); ++it) {
        if (it != main) {
            add(*it);
        }
    }
    return screens;
}

std::vector<WaylandOutput> ReadWaylandOutputs() {
    std::vector<WaylandOutput> outputs;
    const QScreen* primary = QGuiApplication::primaryScreen();
    for (const QScreen* screen : QGuiApplication::screens()) {
        WaylandOutput o;
        o.name = screen->name();
        o.manufacturer = screen->manufacturer();
        o.model = screen->model();
        o.serialNumber = screen->serialNumber();
        // QRectF's bottom() is y plus height, 1080 for a 1080 high screen at 0, where QRect's
        // would be 1079; the flip relies on that.
        o.geometry = QRectF(screen->geometry());
        o.availableGeometry = QRectF(screen->availableGeometry());
        o.scale = screen->devicePixelRatio();
        o.primary = screen == primary;
        outputs.push_back(o);
    }
    return outputs;
}
