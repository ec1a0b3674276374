/*
 * Describes the application's live widgets as JSON. InspectWidgets goes through the visible
 * top-level windows and their named, visible children and then adds the open popup, while Describe
 * writes the fields common to all widgets and those of a few known classes. Rectangles are [x, y,
 * width, height] in global coordinates. Since it touches widgets, it must run on the GUI thread.
 */
#include "app/UiInspector.h"

#include "picking/OVSourceCardButton.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QWidget>
#include <QWindow>

namespace {

QJsonArray RectArray(const QRect& rect) {
    return QJsonArray{rect.x(), rect.y(), rect.width(), rect.height()};
}

// A widget's own geometry is relative to its parent, so the corner is mapped: one at (10, 20) in a
// window whose contents start at (100, 50) gives (110, 70).
QRect GlobalRect(const QWidget* widget) {
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

QJsonObject Describe(const QWidget* widget) {
    QJsonObject object{{"name", widget->objectName()},
                       {"class", QString::fromLatin1(widget->metaObject()->className())},
                       {"rect", RectArray(GlobalRect(widget))},
                       {"enabled", widget->isEnabled()}};
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        // The text as set, so the & of a keyboard shortcut is still in it.
        object[QStringLiteral("text")] = button->text();
        object[QStringLiteral("checked")] = button->isChecked();
    } else if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        object[QStringLiteral("text")] = label->text();
    } else if (const auto* popup = qobject_cast<const QComboBox*>(widget)) {
        object[QStringLiteral("text")] = popup->currentText();
    }
    // Tested apart from the chain above, so a card that is also a button keeps its text and
    // checked state.
    if (const auto* card = qobject_cast<const OVSourceCardButton*>(widget)) {
        object[QStringLiteral("chosen")] = card->chosen();
        object[QStringLiteral("hasPreview")] = !card->preview().isNull();
    }
    if (!widget->toolTip().isEmpty()) {
        object[QStringLiteral("toolTip")] = widget->toolTip();
    }
    return object;
}

QJsonArray MenuItems(const QMenu* menu) {
    QJsonArray items;
    for (QAction* action : menu->actions()) {
        // Relative to the menu, hence the mapping below: an item at (0, 24) in a menu at (300,
        // 200) is reported at (300, 224).
        const QRect local = menu->actionGeometry(action);
        items.append(QJsonObject{
            {"title", action->isSeparator() ? QStringLiteral("-") : action->text()},
            {"enabled", action->isEnabled()},
            {"rect", RectArray(QRect(menu->mapToGlobal(local.topLeft()), local.size()))}});
    }
    return items;
}

}  // namespace

QJsonObject InspectWidgets() {
    QJsonArray windows;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        // Menus are top-level widgets too; the open one is reported under "menu" instead.
        if (!top->isVisible() || qobject_cast<QMenu*>(top) != nullptr) {
            continue;
        }
        QJsonObject window = Describe(top);
        window[QStringLiteral("title")] = top->windowTitle();
        window[QStringLiteral("window")] = qint64(top->winId());
        window[QStringLiteral("active")] = top->isActiveWindow();
        QJsonArray named;
        // The search is recursive, so nested widgets come out as one flat list without their
        // parents.
        for (QWidget* child : top->findChildren<QWidget*>()) {
            // Names starting with "qt_" are those Qt gives to its own inner widgets.
            if (!child->objectName().isEmpty() && child->isVisible() &&
                !child->objectName().startsWith(QLatin1String("qt_"))) {
                named.append(Describe(child));
            }
        }
        window[QStringLiteral("widgets")] = named;
        if (const auto* box = qobject_cast<const QMessageBox*>(top)) {
            window[QStringLiteral("message")] = box->text();
            window[QStringLiteral("informative")] = box->informativeText();
            QJsonArray buttons;
            // Listed separately because these buttons may have no object name, which would keep
            // them out of "widgets".
            for (QAbstractButton* button : box->buttons()) {
                buttons.append(Describe(button));
            }
            window[QStringLiteral("buttons")] = buttons;
        }
        windows.append(window);
    }
    QJsonObject answer{{"ok", true}, {"windows", windows}};
    // With a submenu open, the active popup is the submenu, so only its items are given. An answer
    // has "menu" or "popup" or neither, not both.
    if (const auto* menu = qobject_cast<const QMenu*>(QApplication::activePopupWidget())) {
        answer[QStringLiteral("menu")] =
            QJsonObject{{"rect", RectArray(GlobalRect(menu))}, {"items", MenuItems(menu)}};
    } else if (const QWidget* popup = QApplication::activePopupWidget()) {
        answer[QStringLiteral("popup")] = Describe(popup);  // a pop-up button's list, say
    }
    return answer;
}
