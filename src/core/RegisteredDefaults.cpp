/*
 * Supplies the settings' default values and turns whatever the store holds into values the
 * application can use. The typed readers go through SettingValue(), which fetches the stored or
 * registered value, looks up its range and lets ClampSetting() correct it, so a bad entry is
 * replaced on each read and not in the store. RegisterDefaults() has to run before settings are
 * read from the standard store, or missing keys get the range's fallback instead. Saved window
 * frames take a separate path: four numbers are checked, then fitted onto the current screens.
 */
#include "core/RegisteredDefaults.h"

#include "core/UserDefaults.h"

#include <algorithm>
#include <cmath>

QVariantMap RegisteredDefaultValues() {
    // Whole numbers are stored as qint64 because Number() accepts only that type and double; a
    // plain int would be refused. These values match the fallbacks in SettingRanges() except for
    // the appearance: a missing one is "auto" from here, an unknown one "dark" from there.
    return {
        {kAppearanceKey, QStringLiteral("auto")},
        {kFpsKey, QVariant::fromValue<qint64>(30)},
        {kHideDockWhenMainClosedKey, false},
        {kHideMenuBarIconKey, false},
        {kKeepRenderingKey, true},
        {kLanguageKey, QStringLiteral("auto")},
        {kOpacityKey, 1.0},
        {kPinnedKey, true},
        {kRadiusKey, 12.0},
        {kSpacesKey, true},
    };
}

void RegisterDefaults() {
    UserDefaults::standard().registerDefaults(RegisteredDefaultValues());
}

namespace {

SettingRange Flag(const QString& key, bool fallback) {
    return {key, SettingKind::Flag, 0, 0, {}, {}, fallback};
}

SettingRange Integer(const QString& key, qint64 minimum, qint64 maximum, qint64 fallback) {
    return {key, SettingKind::Integer,         double(minimum), double(maximum), {},
            {},  QVariant::fromValue(fallback)};
}

SettingRange OneOf(const QString& key, const QList<qint64>& allowed, qint64 fallback) {
    // The zero bounds are not consulted while the list has members. An empty list would make
    // ClampSetting() force each number to 0.
    return {key, SettingKind::Integer, 0, 0, allowed, {}, QVariant::fromValue(fallback)};
}

SettingRange Real(const QString& key, double minimum, double maximum, double fallback) {
    return {key, SettingKind::Real, minimum, maximum, {}, {}, fallback};
}

SettingRange Choice(const QString& key, const QStringList& choices, const QString& fallback) {
    return {key, SettingKind::Choice, 0, 0, {}, choices, fallback};
}

// A finite number as a real; none for anything else (flags are not numbers here).
std::optional<double> Number(const QVariant& value) {
    double number = 0;
    if (value.typeId() == QMetaType::LongLong) {
        number = double(value.toLongLong());
    } else if (value.typeId() == QMetaType::Double) {
        number = value.toDouble();
    } else {
        return std::nullopt;
    }
    // NaN would pass through std::clamp unchanged, and converting it to an integer is undefined.
    // Infinities are let through; clamping callers turn them into a bound, so an infinite opacity
    // reads 1.0.
    if (std::isnan(number)) {
        return std::nullopt;
    }
    return number;
}

}  // namespace

const std::vector<SettingRange>& SettingRanges() {
    // The ranges are those the settings pages and the float's menus offer; the frame rate may be
    // any of the float's 1-60 fps, the pages' 1/5/15/30/60 being a subset.
    static const std::vector<SettingRange> ranges = {
        Choice(kAppearanceKey,
               {QStringLiteral("auto"), QStringLiteral("light"), QStringLiteral("dark")},
               // Any look but "auto" and "light" has always meant the dark one.
               QStringLiteral("dark")),
        Integer(kFpsKey, 1, 60, 30),
        Flag(kHideDockWhenMainClosedKey, false),
        Flag(kHideMenuBarIconKey, false),
        Flag(kKeepRenderingKey, true),
        Choice(kLanguageKey,
               {QStringLiteral("auto"), QStringLiteral("en"), QStringLiteral("zh-Hans"),
                QStringLiteral("zh-Hant"), QStringLiteral("ja"), QStringLiteral("de"),
                QStringLiteral("ko"), QStringLiteral("fr"), QStringLiteral("es"),
                QStringLiteral("it"), QStringLiteral("pt"), QStringLiteral("ru"),
                QStringLiteral("tr"), QStringLiteral("pl")},
               QStringLiteral("auto")),
        Real(kOpacityKey, 0.2, 1.0, 1.0),
        Flag(kPinnedKey, true),
        Real(kRadiusKey, 0, 24, 12),
        Flag(kSpacesKey, true),
        Flag(kAutoUpdatesKey, false),
        // Positions are names, not amounts: an unknown one is the first, not the nearest.
        OneOf(kPlacementKey, {0, 1, 2, 3, 4}, 0),
        Flag(kLoginItemInitializedKey, false),
        OneOf(kFloatHistoryLimitKey, {0, 5, 10, 20, 50}, 10),
    };
    // Built once and never changed, so pointers from SettingRangeFor() stay valid while the
    // process runs.
    return ranges;
}

const SettingRange* SettingRangeFor(const QString& key) {
    for (const SettingRange& range : SettingRanges()) {
        if (range.key == key) {
            return &range;
        }
    }
    return nullptr;
}

QVariant ClampSetting(const SettingRange& range, const QVariant& value) {
    switch (range.kind) {
        case SettingKind::Flag:
            if (value.typeId() == QMetaType::Bool) {
                return value.toBool();
            }
            if (const auto number = Number(value)) {
                return *number != 0;
            }
            return range.fallback;
        case SettingKind::Integer: {
            const auto number = Number(value);
            if (!number) {
                return range.fallback;
            }
            // Truncation goes toward zero and comes before the bounds: a frame rate of 59.9
            // becomes 59, and 0.5 becomes 0 and is then raised to 1.
            const double whole = std::trunc(*number);
            if (!range.allowed.isEmpty()) {
                // Only an exact member counts: 2.5 is no position.
                const bool member = whole == *number && whole >= -9.0e15 && whole <= 9.0e15 &&
                                    range.allowed.contains(qint64(whole));
                // The 9.0e15 limits keep the casts to qint64 defined and lie below 2^53, up to
                // which a double holds whole numbers exactly. For the history limit 20 stays 20,
                // but 7 becomes the fallback 10, not the nearer 5.
                return member ? QVariant::fromValue(qint64(whole)) : range.fallback;
            }
            // Clamped while still a double, since casting a value beyond the qint64 range would be
            // undefined.
            return QVariant::fromValue(qint64(std::clamp(whole, range.minimum, range.maximum)));
        }
        case SettingKind::Real: {
            const auto number = Number(value);
            if (!number) {
                return range.fallback;
            }
            return std::clamp(*number, range.minimum, range.maximum);
        }
        case SettingKind::Choice:
            // The comparison is case-sensitive, so a language of "EN" falls back to "auto".
            if (value.typeId() == QMetaType::QString && range.choices.contains(value.toString())) {
                return value.toString();
            }
            return range.fallback;
    }
    return range.fallback;
}

QVariant SettingValue(const UserDefaults& defaults, const QString& key) {
    const QVariant value = defaults.objectForKey(key);
    const SettingRange* range = SettingRangeFor(key);
    return range != nullptr ? ClampSetting(*range, value) : value;
}

bool SettingFlag(const UserDefaults& defaults, const QString& key) {
    return SettingValue(defaults, key).toBool();
}

qint64 SettingInteger(const UserDefaults& defaults, const QString& key) {
    return SettingValue(defaults, key).toLongLong();
}

double SettingReal(const UserDefaults& defaults, const QString& key) {
    return SettingValue(defaults, key).toDouble();
}

QString SettingString(const UserDefaults& defaults, const QString& key) {
    return SettingValue(defaults, key).toString();
}

QRect FitFrameOntoScreens(QRect frame, const QList<QRect>& screens) {
    if (screens.isEmpty()) {
        return frame;
    }
    QSize largest;
    for (const QRect& screen : screens) {
        largest = largest.expandedTo(screen.size());
    }
    // The largest width and height may come from different screens: 1920x1080 and 1080x1920
    // together allow 1920x1920. This only trims the frame before overlaps are measured; the chosen
    // screen limits it again below.
    frame.setSize(frame.size().boundedTo(largest));

    const QRect* home = nullptr;
    qint64 bestArea = 0;
    qint64 bestDistance = 0;
    for (const QRect& screen : screens) {
        const QRect overlap = screen.intersected(frame);
        const qint64 area = overlap.isEmpty() ? 0 : qint64(overlap.width()) * overlap.height();
        const QPoint gap = screen.center() - frame.center();
        // Widened before multiplying: a gap of 100000 squared is already beyond a 32-bit int.
        const qint64 distance = qint64(gap.x()) * gap.x() + qint64(gap.y()) * gap.y();
        // The first screen is taken unconditionally, so home is set after the loop. Distance
        // decides only between screens without overlap; on equal, non-zero overlaps the earlier
        // screen stays.
        if (home == nullptr || area > bestArea ||
            (area == bestArea && area == 0 && distance < bestDistance)) {
            home = &screen;
            bestArea = area;
            bestDistance = distance;
        }
    }
    // On its screen it keeps as much of its place as its size allows.
    const QSize size = frame.size().boundedTo(home->size());
    frame.setSize(size);
    // QRect::right() is left + width - 1, hence the + 1. On a screen 1920 wide starting at 0, a
    // frame 800 wide may start at 1919 - 800 + 1 = 1120 at most, so a left edge of 1500 moves to
    // 1120. The size was limited to the screen first, which keeps the upper bound from falling
    // below the lower one, as std::clamp requires.
    frame.moveLeft(std::clamp(frame.left(), home->left(), home->right() - size.width() + 1));
    frame.moveTop(std::clamp(frame.top(), home->top(), home->bottom() - size.height() + 1));
    return frame;
}

std::optional<QRect> SettingWindowFrame(const UserDefaults& defaults, const QString& name,
                                        const QList<QRect>& screens) {
    const QVariantList saved = defaults.arrayForKey(kWindowFramePrefix + name);
    if (saved.size() != 4) {
        return std::nullopt;
    }
    int parts[4] = {};
    for (int i = 0; i < 4; ++i) {
        const auto number = Number(saved.at(i));
        if (!number) {
            return std::nullopt;
        }
        // Far beyond any screen, yet safe to add up without overflow.
        parts[i] = int(std::clamp(std::trunc(*number), -1.0e6, 1.0e6));
    }
    // Tested after truncation, so a stored width of 0.5 has become 0 and is refused too.
    if (parts[2] <= 0 || parts[3] <= 0) {
        return std::nullopt;
    }
    // A saved [-50, 100, 800, 600] on a single 1920x1080 screen at the origin comes back with its
    // left edge at 0 and the rest unchanged.
    return FitFrameOntoScreens(QRect(parts[0], parts[1], parts[2], parts[3]), screens);
}
