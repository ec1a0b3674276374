/*
 * Stores named arrangements of floats in the user defaults and checks them strictly when they are
 * loaded. The constructor reads the stored list once, splitting it into usable layouts and
 * descriptions of damaged ones; lookups then answer from memory. Saving and removing edit a copy
 * of the list and pass it to write, which replaces the list in memory only after the defaults
 * accept it. Since damaged layouts never enter that list, a successful write also leaves them out
 * of the store.
 */
#include "history/FloatLayouts.h"

#include "catalogue/Spaces.h"
#include "core/Localization.h"
#include "core/UserDefaults.h"

#include <QVariantMap>
#include <algorithm>
#include <cmath>
#include <set>

namespace {

const QString kName = QStringLiteral("name");
const QString kSaved = QStringLiteral("saved");
const QString kFloats = QStringLiteral("floats");
const QString kEntry = QStringLiteral("entry");
const QString kFrame = QStringLiteral("frame");
const QString kFps = QStringLiteral("fps");
const QString kOpacity = QStringLiteral("opacity");
const QString kZoom = QStringLiteral("zoom");
const QString kZoomOffset = QStringLiteral("zoomOffset");
const QString kClickThrough = QStringLiteral("clickThrough");

/// The finite numbers of a list of exactly `count` numbers; none otherwise.
std::optional<std::vector<double>> Numbers(const QVariant& value, qsizetype count) {
    // The exact type is required because toList would turn an unsuitable value into an empty list
    // instead of reporting it.
    if (value.typeId() != QMetaType::QVariantList) {
        return std::nullopt;
    }
    const QVariantList list = value.toList();
    if (list.size() != count) {
        return std::nullopt;
    }
    std::vector<double> numbers;
    for (const QVariant& item : list) {
        if (!IsNumberValue(item) || !std::isfinite(item.toDouble())) {
            return std::nullopt;
        }
        numbers.push_back(item.toDouble());
    }
    return numbers;
}

/// A finite number within [low, high]; none otherwise.
std::optional<double> NumberIn(const QVariant& value, double low, double high) {
    if (!IsNumberValue(value)) {
        return std::nullopt;
    }
    const double number = value.toDouble();
    // NaN needs the finite test: it compares false with both bounds and would otherwise pass as in
    // range.
    if (!std::isfinite(number) || number < low || number > high) {
        return std::nullopt;
    }
    return number;
}

// Reads one float, all or nothing. A missing key yields an invalid variant, which fails its type
// check, so no field silently falls back to a default.
std::optional<FloatLayoutItem> ReadItem(const QVariant& value) {
    if (value.typeId() != QMetaType::QVariantMap) {
        return std::nullopt;
    }
    const QVariantMap map = value.toMap();
    FloatLayoutItem item;
    if (!IsValidHistoryEntry(map.value(kEntry))) {
        return std::nullopt;
    }
    item.entry = map.value(kEntry).toMap();
    const auto frame = Numbers(map.value(kFrame), 4);
    // Width and height must be positive, while x and y may be negative.
    if (!frame || (*frame)[2] <= 0 || (*frame)[3] <= 0) {
        return std::nullopt;
    }
    item.frame = QRectF((*frame)[0], (*frame)[1], (*frame)[2], (*frame)[3]);
    const auto fps = NumberIn(map.value(kFps), 1, 120);
    const auto opacity = NumberIn(map.value(kOpacity), 0.2, 1);
    const auto zoom = NumberIn(map.value(kZoom), 0.1, 10);
    const auto offset = Numbers(map.value(kZoomOffset), 2);
    const QVariant through = map.value(kClickThrough);
    // The truncation test makes the later cast to an integer exact: 30 passes, 29.5 rejects the
    // item.
    if (!fps || *fps != std::trunc(*fps) || !opacity || !zoom || !offset ||
        through.typeId() != QMetaType::Bool) {
        return std::nullopt;
    }
    item.fps = qint64(*fps);
    item.opacity = *opacity;
    item.zoom = *zoom;
    item.zoomOffset = QPointF((*offset)[0], (*offset)[1]);
    item.clickThrough = through.toBool();
    return item;
}

}  // namespace

// Nothing stored gives an empty result without damage, whereas a stored value that is not a list
// is reported as damage to all layouts.
ReadFloatLayouts ReadFloatLayoutsValue(const QVariant& stored) {
    ReadFloatLayouts read;
    if (!stored.isValid() || stored.isNull()) {
        return read;
    }
    if (stored.typeId() != QMetaType::QVariantList) {
        read.damaged << T(QStringLiteral("all saved layouts"));
        return read;
    }
    std::set<QString> names;
    const QVariantList list = stored.toList();
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QVariantMap map = list[i].toMap();
        const QVariant name = map.value(kName);
        const bool named = name.typeId() == QMetaType::QString && !name.toString().isEmpty();
        // A layout without a usable name is described by its position counted from one, so the
        // third entry becomes "#3".
        const QString described = named ? name.toString() : QStringLiteral("#%1").arg(i + 1);
        FloatLayout layout;
        // The entry's own type is tested because toMap above gives an empty map for a non-map.
        // Names are recorded only for accepted layouts, so the first good one wins and a damaged
        // one does not block a later namesake.
        bool good = list[i].typeId() == QMetaType::QVariantMap && named &&
                    names.count(name.toString()) == 0 &&
                    map.value(kFloats).typeId() == QMetaType::QVariantList;
        // The saved time is optional, but if present it must be a date and time.
        if (good && map.contains(kSaved)) {
            good = map.value(kSaved).typeId() == QMetaType::QDateTime;
            layout.saved = map.value(kSaved).toDateTime();
        }
        if (good) {
            for (const QVariant& value : map.value(kFloats).toList()) {
                const std::optional<FloatLayoutItem> item = ReadItem(value);
                if (!item) {
                    good = false;
                    break;
                }
                layout.floats.push_back(*item);
            }
        }
        // One bad float rejects its whole layout, so a partial arrangement is never loaded; a
        // layout with no floats is rejected too.
        if (!good || layout.floats.empty()) {
            read.damaged << described;
            continue;
        }
        layout.name = name.toString();
        names.insert(layout.name);
        read.layouts.push_back(std::move(layout));
    }
    return read;
}

// Writes the same keys and shapes that ReadItem and ReadFloatLayoutsValue expect, so a change to
// the format must be made on both sides.
QVariantList FloatLayoutsValue(const std::vector<FloatLayout>& layouts) {
    QVariantList list;
    for (const FloatLayout& layout : layouts) {
        QVariantList floats;
        for (const FloatLayoutItem& item : layout.floats) {
            const QRectF& f = item.frame;
            floats.append(QVariantMap{
                {kEntry, item.entry},
                {kFrame, QVariantList{f.x(), f.y(), f.width(), f.height()}},
                {kFps, item.fps},
                {kOpacity, item.opacity},
                {kZoom, item.zoom},
                {kZoomOffset, QVariantList{item.zoomOffset.x(), item.zoomOffset.y()}},
                {kClickThrough, item.clickThrough},
            });
        }
        QVariantMap map{{kName, layout.name}, {kFloats, floats}};
        // An invalid time is left out, which the reader accepts as absent.
        if (layout.saved.isValid()) {
            map.insert(kSaved, layout.saved);
        }
        list.append(map);
    }
    return list;
}

FloatLayouts::FloatLayouts(UserDefaults& defaults) : _defaults(defaults) {
    ReadFloatLayouts read = ReadFloatLayoutsValue(_defaults.objectForKey(kFloatLayoutsKey));
    _layouts = std::move(read.layouts);
    _damaged = std::move(read.damaged);
}

// Rewrites the store with the good layouts alone. The damage list is kept if the write fails, so a
// later call can try again.
void FloatLayouts::dropDamaged() {
    if (!_damaged.isEmpty() && write(_layouts, nullptr)) {
        _damaged.clear();
    }
}

QStringList FloatLayouts::names() const {
    QStringList names;
    for (const FloatLayout& layout : _layouts) {
        names << layout.name;
    }
    return names;
}

std::optional<FloatLayout> FloatLayouts::layout(const QString& name) const {
    const auto found = std::find_if(_layouts.begin(), _layouts.end(),
                                    [&](const FloatLayout& l) { return l.name == name; });
    return found == _layouts.end() ? std::nullopt : std::optional<FloatLayout>(*found);
}

bool FloatLayouts::save(const FloatLayout& layout, QString* error) {
    // Trimming serves only this test; the name is stored with its spaces as given.
    if (layout.name.trimmed().isEmpty()) {
        if (error) {
            *error = T(QStringLiteral("A layout needs a name."));
        }
        return false;
    }
    if (layout.floats.empty()) {
        if (error) {
            *error = T(QStringLiteral("There are no floats to save."));
        }
        return false;
    }
    std::vector<FloatLayout> next = _layouts;
    const auto found = std::find_if(next.begin(), next.end(),
                                    [&](const FloatLayout& l) { return l.name == layout.name; });
    // A layout of the same name is replaced where it stands, which keeps the order and the unique
    // names the reader insists on.
    if (found != next.end()) {
        *found = layout;
    } else {
        next.push_back(layout);
    }
    return write(next, error);
}

bool FloatLayouts::remove(const QString& name) {
    std::vector<FloatLayout> next = _layouts;
    const auto removed = std::erase_if(next, [&](const FloatLayout& l) { return l.name == name; });
    // An unknown name writes nothing; false therefore means either no such layout or a failed
    // write.
    return removed > 0 && write(next, nullptr);
}

bool FloatLayouts::write(const std::vector<FloatLayout>& layouts, QString* error) {
    // An empty list removes the key, which reads back as no layouts and no damage.
    const bool ok = layouts.empty()
                        ? _defaults.removeObject(kFloatLayoutsKey)
                        : _defaults.setObject(kFloatLayoutsKey, FloatLayoutsValue(layouts));
    if (!ok) {
        if (error) {
            *error = _defaults.lastError();
        }
        return false;
    }
    // Reached only after the store succeeded, so on failure memory still holds the previous
    // layouts.
    _layouts = layouts;
    return true;
}
