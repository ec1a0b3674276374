#pragma once

#include "history/HistoryEntry.h"

#include <QDateTime>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class UserDefaults;

/// The settings key of the saved layouts.
inline const QString kFloatLayoutsKey = QStringLiteral("floatLayouts.v1");

/// One float of a saved layout: its source as the history records it, and how it was shown.
struct FloatLayoutItem {
    OVHistoryEntry entry;
    QRectF frame;  ///< global, top-left origin, in points
    qint64 fps = 30;
    double opacity = 1;  ///< 0.2 to 1
    double zoom = 1;     ///< 0.1 to 10
    QPointF zoomOffset;  ///< the pan, as the float keeps it
    bool clickThrough = false;

    bool operator==(const FloatLayoutItem&) const = default;
};

/// A named arrangement of floats.
struct FloatLayout {
    QString name;
    QDateTime saved;
    std::vector<FloatLayoutItem> floats;

    bool operator==(const FloatLayout&) const = default;
};

/// What a stored value holds: the layouts that read well, in their order, and a description of
/// each one that did not ("Work", or "#3" for an entry without a name).
struct ReadFloatLayouts {
    std::vector<FloatLayout> layouts;
    QStringList damaged;
};

/// Reads the stored value: a list of layouts, each a dictionary with a non-empty "name", an
/// optional "saved" date and a list "floats" of well-formed floats (a history entry, a frame of
/// four finite numbers with a positive size, a whole frame rate from 1 to 120, an opacity from 0.2
/// to 1, a zoom from 0.1 to 10, a pan of two finite numbers, a truth value). A layout with any
/// damaged float, or a name met before, is damaged as a whole. No value reads as no layouts.
ReadFloatLayouts ReadFloatLayoutsValue(const QVariant& stored);

/// The stored value of layouts (ReadFloatLayoutsValue reads it back unchanged).
QVariantList FloatLayoutsValue(const std::vector<FloatLayout>& layouts);

/// The saved layouts, kept in the user's defaults. Main thread only.
class FloatLayouts {
  public:
    /// Loads the layouts, leaving the store as it is; damaged ones are left out and named by
    /// `damaged`.
    explicit FloatLayouts(UserDefaults& defaults);

    /// The layouts, in the order they were first saved.
    const std::vector<FloatLayout>& layouts() const { return _layouts; }
    /// The names, in that order.
    QStringList names() const;
    /// The layout with that name; none when there is none.
    std::optional<FloatLayout> layout(const QString& name) const;
    /// Stores a layout, replacing one of the same name in its place; false with `error` set
    /// for an empty name, a layout without floats, or a store that cannot be written.
    bool save(const FloatLayout& layout, QString* error);
    /// Removes the layout with that name; false when there is none or the store cannot be
    /// written.
    bool remove(const QString& name);
    /// The layouts left out as damaged when loading, for the notice.
    const QStringList& damaged() const { return _damaged; }
    /// Writes the store without the damaged layouts, once the user was told of them.
    void dropDamaged();

  private:
    bool write(const std::vector<FloatLayout>& layouts, QString* error);

    UserDefaults& _defaults;
    std::vector<FloatLayout> _layouts;
    QStringList _damaged;
};
