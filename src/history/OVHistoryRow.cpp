/*
 * Draws one line of the history list and switches it between its states: available, unavailable
 * and already restored. The owner first calls setEntry, then available or showRestored, because
 * the status text and the icon are built from the stored entry. Both state calls end in tint,
 * which colours the two labels and renders the icon again. Geometry comes from a free function, so
 * a row's places depend only on its width and the button's preferred width.
 */
#include "history/OVHistoryRow.h"

#include "core/Localization.h"
#include "core/SharedHelpers.h"
#include "core/ViewFactories.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <algorithm>

namespace {

constexpr int kIconSide = 21;

}  // namespace

// The button gets its preferred width, at least 78, but is capped at a third of the row, and that
// cap never falls below 50. Width 300 with a fit of 90 gives a 90 wide button at x 210 and 170 for
// the text, which ends 10 short of the button. At width 210 the cap of 70 wins and the text gets
// 100. The text width stays at least 1, however narrow the row.
HistoryRowFrames HistoryRowLayout(int width, int buttonFit) {
    const int button = std::min(std::max(buttonFit, 78), std::max(width / 3, 50));
    const int text = std::max(width - 40 - button, 1);
    return {QRect(width - button, 11, button, 28), QRect(0, 15, kIconSide, kIconSide),
            QRect(30, 7, text, 20), QRect(30, 27, text, 17)};
}

OVHistoryRow::OVHistoryRow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("history-row"));
    _icon = new QLabel(this);
    _name = Label(QString(), true, 13, this);
    _name->setObjectName(QStringLiteral("history-name"));
    _status = Label(QString(), false, 11, this);
    _status->setObjectName(QStringLiteral("history-status"));
    _restore = MakeActionButton(T(QStringLiteral("Restore")),
                                QStringLiteral("arrow.counterclockwise"), this);
    _restore->setObjectName(QStringLiteral("history-restore"));
}

// Fills in only the name, its tooltip and the button's description. The icon and status keep their
// old look until available or showRestored runs, so call one of them afterwards.
void OVHistoryRow::setEntry(const OVHistoryEntry& entry) {
    _entry = entry;
    const QString name = entry.value(kHistoryName).toString();
    _name->setFullText(name);
    _name->setToolTip(name);
    _restore->setAccessibleDescription(name);
    update();
}

QString OVHistoryRow::statusText() const {
    return _status->fullText();
}

void OVHistoryRow::available(bool available, const QString& status) {
    // The title is set on each call because showRestored may have left "Restored" on the button.
    const QString title = T(QStringLiteral("Restore"));
    _restore->setText(title);
    _restore->setAccessibleName(title);
    _restore->setEnabled(available);
    QString text = status;
    // Stored details are added only for an available row; otherwise the status, usually a failure
    // reason, stands alone. Kind 0 shows its size and kind 2 its crop, while other kinds show the
    // plain status.
    if (available) {
        const qint64 kind = HistoryInteger(_entry, kHistoryKind);
        if (kind == 0) {
            const QVariantList size = _entry.value(kHistorySize).toList();
            text = Format(T(QStringLiteral("%@ · %.0f × %.0f")),
                          {status, size.value(0), size.value(1)});
        } else if (kind == 2) {
            const QRectF crop = HistoryRectFromText(_entry.value(kHistoryCrop).toString());
            text = Format(T(QStringLiteral("%@ · %.0f, %.0f · %.0f × %.0f")),
                          {status, crop.x(), crop.y(), crop.width(), crop.height()});
        }
    }
    _status->setFullText(text);
    _status->setToolTip(text);
    const QPalette& palette = QApplication::palette();
    if (available) {
        tint(palette.color(QPalette::WindowText), palette.color(QPalette::PlaceholderText));
    } else {
        const QColor disabled = palette.color(QPalette::Disabled, QPalette::WindowText);
        tint(disabled, disabled);
    }
}

void OVHistoryRow::showRestored() {
    // Goes through available(true) to get the normal colours and the size or crop text. That call
    // also enables the button and titles it "Restore", so the lines below must come after it.
    available(true, KindTitle(HistoryInteger(_entry, kHistoryKind)));
    const QString title = T(QStringLiteral("Restored"));
    _restore->setText(title);
    _restore->setAccessibleName(title);
    _restore->setEnabled(false);
}

void OVHistoryRow::tint(const QColor& name, const QColor& secondary) {
    TintText(_name, name);
    TintText(_status, secondary);
    const QString symbol = KindIcon(HistoryInteger(_entry, kHistoryKind));
    // Rendered at the widget's current pixel ratio, so the icon stays sharp on a scaled display.
    _icon->setPixmap(
        TintedSymbol(symbol, secondary).pixmap(QSize(kIconSide, kIconSide), devicePixelRatioF()));
}

void OVHistoryRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const HistoryRowFrames frames = HistoryRowLayout(width(), _restore->sizeHint().width());
    _restore->setGeometry(frames.button);
    _icon->setGeometry(frames.icon);
    _name->setGeometry(frames.name);
    _status->setGeometry(frames.status);
}

void OVHistoryRow::paintEvent(QPaintEvent* /*event*/) {
    // A hairline across the row, one point above its bottom edge.
    QPainter painter(this);
    painter.fillRect(QRectF(0, height() - 1.5, width(), 0.5), palette().color(QPalette::Mid));
}
