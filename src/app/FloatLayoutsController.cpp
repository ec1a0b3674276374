/*
 * Turns the open floats into a named layout and rebuilds them from it. Saving walks the registry,
 * reduces each float to a history entry plus placement and settings, and hands the result to the
 * store. Opening runs the other way: items are first matched by history key to floats already
 * open, the rest are resolved in one batch and opened through the callback, and both kinds then
 * get the same arrangement. The interactive methods wrap these two paths, and removal, in
 * questions and notices.
 */
#include "app/FloatLayoutsController.h"

#include "app/HistoryListing.h"
#include "core/Localization.h"
#include "core/Notice.h"
#include "core/OVSource.h"
#include "floats/FloatRegistry.h"
#include "floats/OVFloat.h"
#include "history/OVHistory.h"

#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QUuid>
#include <cmath>
#include <set>

namespace {

/// A float's placement and settings as a layout keeps them; none for a source the history cannot
/// record.
std::optional<FloatLayoutItem> ItemOf(const OVFloat& floating) {
    // The entry is what lets the source be found again later. A float without a panel is refused
    // as well, since the frame is read from the panel.
    std::optional<OVHistoryEntry> entry = HistoryEntryForSource(floating.source().get());
    if (!entry || !floating.panel()) {
        return std::nullopt;
    }
    FloatLayoutItem item;
    item.entry = *entry;
    item.frame = QRectF(floating.panel()->frameGeometry());
    item.fps = floating.capture()->fps();
    item.opacity = floating.opacity();
    item.zoom = floating.zoomScale();
    item.zoomOffset = floating.zoomOffset();
    item.clickThrough = floating.clickThrough();
    return item;
}

/// Puts a float where the layout had it, with its settings.
void Arrange(OVFloat& floating, const FloatLayoutItem& item) {
    floating.show();
    floating.placeAt(item.frame);
    floating.setRate(item.fps);
    // The layout keeps opacity as a fraction, while this setter is given whole percent. Rounding
    // matters: 0.29 * 100 is slightly below 29 as a double, and truncation would give 28.
    floating.setOpacity(std::llround(item.opacity * 100));
    floating.setZoom(FloatZoom{item.zoom, item.zoomOffset});
    floating.setClickThrough(item.clickThrough);
}

/// Asks a yes-or-no question above the floats, which stay above every other window; true for
/// `confirm`.
bool Confirm(QWidget* parent, const QString& title, const QString& text, const QString& confirm) {
    QMessageBox box(parent);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.setIcon(QMessageBox::Question);
    box.setTextFormat(Qt::PlainText);  // a layout's name is shown as written
    box.setWindowTitle(title);
    box.setText(text);
    QPushButton* yes = box.addButton(confirm, QMessageBox::AcceptRole);
    // Cancel is the default button, so pressing Enter by habit neither replaces nor deletes a
    // layout.
    box.setDefaultButton(box.addButton(T(QStringLiteral("Cancel")), QMessageBox::RejectRole));
    box.exec();
    // Compares with the one confirming button, so dismissing the box in any other way counts as
    // no.
    return box.clickedButton() == yes;
}

}  // namespace

// The registry is kept by reference and must outlive the controller.
FloatLayoutsController::FloatLayoutsController(UserDefaults& defaults, FloatRegistry& registry,
                                               OpenFloat open)
    : _registry(registry), _open(std::move(open)), _store(defaults) {}

std::optional<int> FloatLayoutsController::save(const QString& name, QString* error) {
    FloatLayout layout;
    // Surrounding spaces are dropped, so " Work " is saved as "Work".
    layout.name = name.trimmed();
    layout.saved = QDateTime::currentDateTimeUtc();
    for (const auto& handle : _registry.floats()) {
        // Handles of another type in the registry, and floats already closed, are passed over.
        const auto floating = std::dynamic_pointer_cast<OVFloat>(handle);
        if (!floating || floating->closed()) {
            continue;
        }
        // A float that cannot be recorded is left out without failing the save, so the returned
        // count can be lower than the number of open floats.
        if (std::optional<FloatLayoutItem> item = ItemOf(*floating)) {
            layout.floats.push_back(std::move(*item));
        }
    }
    if (!_store.save(layout, error)) {
        return std::nullopt;
    }
    return int(layout.floats.size());
}

// Each item of the layout ends up either arranged, opened or in the failures. With three items,
// one already open, one resolvable and one gone, the result has arranged 1, opened 1, two floats
// and one failure.
std::optional<LayoutOpening> FloatLayoutsController::open(const QString& name) {
    const std::optional<FloatLayout> layout = _store.layout(name);
    if (!layout) {
        return std::nullopt;
    }
    // Floats of the layout's sources that are open already move into place; the others are
    // resolved together, from one look at what exists now.
    std::vector<std::shared_ptr<OVFloat>> open;
    for (const auto& handle : _registry.floats()) {
        if (auto floating = std::dynamic_pointer_cast<OVFloat>(handle); floating) {
            open.push_back(floating);
        }
    }
    // Lets an open float serve only one item. If a layout holds two floats of one source and one
    // is open, the first item takes it and the second is opened anew.
    std::set<const OVFloat*> taken;
    // Runs parallel to the layout's floats by index; a null element marks an item that still has
    // to be resolved.
    std::vector<std::shared_ptr<OVFloat>> already(layout->floats.size());
    QList<OVHistoryEntry> unresolved;
    for (std::size_t i = 0; i < layout->floats.size(); ++i) {
        // Matching goes by the history key, which identifies the source, and not by the entry's
        // ID, which is overwritten below for the batch.
        const QVariant key = layout->floats[i].entry.value(kHistoryKey);
        for (const auto& floating : open) {
            const std::optional<OVHistoryEntry> entry =
                HistoryEntryForSource(floating->source().get());
            if (entry && taken.count(floating.get()) == 0 &&
                SameIdentity(entry->value(kHistoryKey), key)) {
                already[i] = floating;
                taken.insert(floating.get());
                break;
            }
        }
        if (!already[i]) {
            // Works on a copy, so the item itself stays unchanged. The index becomes the ID: if
            // items 0 and 2 are unresolved they go in as "0" and "2", and the loop below builds
            // the same strings to find their results.
            OVHistoryEntry entry = layout->floats[i].entry;
            // Two floats of one source in a layout must not share an id in one batch.
            entry.insert(kHistoryID, QStringLiteral("%1").arg(i));
            unresolved.append(entry);
        }
    }
    const OVHistoryResolution resolution = ResolveHistoryNow(unresolved);

    LayoutOpening result;
    // Going through the items in layout order, not reused floats first, keeps the returned floats
    // in that order.
    for (std::size_t i = 0; i < layout->floats.size(); ++i) {
        const FloatLayoutItem& item = layout->floats[i];
        std::shared_ptr<OVFloat> floating = already[i];
        if (floating) {
            ++result.arranged;
        } else {
            const QString id = QStringLiteral("%1").arg(i);
            const auto source = resolution.resolved.find(id);
            // One lost source doesn't stop the others: its name is noted with the recorded reason,
            // or a general one if there is none.
            if (source == resolution.resolved.end()) {
                const auto failure = resolution.failures.find(id);
                result.failures.emplace_back(item.entry.value(kHistoryName).toString(),
                                             failure != resolution.failures.end()
                                                 ? failure->second
                                                 : T(QStringLiteral("Source unavailable")));
                continue;
            }
            // Calling an empty std::function would throw, so a missing callback is treated like a
            // float that failed to open.
            floating = _open ? _open(source->second) : nullptr;
            if (!floating) {
                result.failures.emplace_back(item.entry.value(kHistoryName).toString(),
                                             T(QStringLiteral("Source unavailable")));
                continue;
            }
            ++result.opened;
        }
        Arrange(*floating, item);
        result.floats.push_back(floating);
    }
    return result;
}

QJsonArray FloatLayoutsController::describe() const {
    return DescribeFloatLayouts(_store.layouts());
}

void FloatLayoutsController::saveInteractively(QWidget* parent) {
    QInputDialog dialog(parent);
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint);  // not behind the floats it saves
    dialog.setObjectName(QStringLiteral("save-layout"));
    dialog.setMinimumWidth(360);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowTitle(T(QStringLiteral("Save layout")));
    dialog.setLabelText(T(QStringLiteral("Name of the layout:")));
    dialog.setOkButtonText(T(QStringLiteral("OK")));
    dialog.setCancelButtonText(T(QStringLiteral("Cancel")));
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    const QString name = dialog.textValue().trimmed();
    // A name of nothing but spaces ends the dialog like a cancel, without a notice.
    if (name.isEmpty()) {
        return;
    }
    // The lookup uses the trimmed name, the same one save() stores, and the question appears only
    // if that name is taken.
    if (_store.layout(name) &&
        !Confirm(parent, T(QStringLiteral("Save layout")),
                 Format(T(QStringLiteral("Replace the layout “%@”?")), {name}),
                 T(QStringLiteral("OK")))) {
        return;
    }
    QString error;
    // Tests whether there is a count, not its value, so a layout saved with 0 floats is no
    // failure.
    if (!save(name, &error)) {
        Notice(T(QStringLiteral("The layout could not be saved.")), error);
    }
}

void FloatLayoutsController::openInteractively(const QString& name) {
    const std::optional<LayoutOpening> opening = open(name);
    if (!opening) {
        Notice(Format(T(QStringLiteral("There is no layout “%@”.")), {name}));
        return;
    }
    // Complete success stays silent; the floats on screen are the answer.
    if (opening->failures.empty()) {
        return;
    }
    QStringList lines;
    for (const auto& [source, reason] : opening->failures) {
        lines << Format(T(QStringLiteral("%@: %@")), {source, reason});
    }
    Notice(Format(T(QStringLiteral("Some floats of the layout “%@” could not be opened.")), {name}),
           lines.join(QLatin1Char('\n')));
}

void FloatLayoutsController::removeInteractively(const QString& name, QWidget* parent) {
    if (Confirm(parent, T(QStringLiteral("Delete layout")),
                Format(T(QStringLiteral("Delete the layout “%@”?")), {name}),
                T(QStringLiteral("Delete")))) {
        _store.remove(name);
    }
}

void FloatLayoutsController::reportDamaged() {
    if (_store.damaged().isEmpty()) {
        return;
    }
    // The notice has to come before the drop, because its text is built from the list being
    // dropped.
    Notice(T(QStringLiteral("Some saved layouts were damaged and have been removed.")),
           _store.damaged().join(QLatin1Char('\n')));
    _store.dropDamaged();
}

QJsonArray DescribeFloatLayouts(const std::vector<FloatLayout>& layouts) {
    QJsonArray list;
    for (const FloatLayout& layout : layouts) {
        QJsonArray floats;
        for (const FloatLayoutItem& item : layout.floats) {
            // Written as position then size, so a 300 by 200 float at 10, 20 becomes [10, 20, 300,
            // 200].
            const QRectF& f = item.frame;
            floats.append(QJsonObject{
                {"name", item.entry.value(kHistoryName).toString()},
                {"kind", HistoryInteger(item.entry, kHistoryKind)},
                {"frame", QJsonArray{f.x(), f.y(), f.width(), f.height()}},
                {"fps", item.fps},
                {"opacity", item.opacity},
                {"zoom", item.zoom},
                {"clickThrough", item.clickThrough},
            });
        }
        QJsonObject object{{"name", layout.name}, {"floats", floats}};
        // Without a valid date the "saved" key is left out, so readers must not rely on it.
        if (layout.saved.isValid()) {
            object["saved"] = layout.saved.toString(Qt::ISODate);
        }
        list.append(object);
    }
    return list;
}
