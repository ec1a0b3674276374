#pragma once

#include "core/ElidedLabel.h"
#include "core/StackView.h"

#include <QAbstractButton>
#include <QFont>
#include <QIcon>
#include <QPushButton>
#include <QString>

/// Our own symbol image of that name (resources/symbols/<name>.svg); a null icon when there is
/// no such symbol.
QIcon Symbol(const QString& name);
/// The symbol with every drawn pixel in `tint` (for controls on dark or coloured backgrounds); a
/// null icon when there is no such symbol.
QIcon TintedSymbol(const QString& name, const QColor& tint);

/// A push button with that title, and with the symbol before it (or alone when the title is
/// empty) when a symbol name is given; not yet connected.
QPushButton* MakeActionButton(const QString& title, const QString& symbol,
                              QWidget* parent = nullptr);

/// A push button that calls the slot on the receiver when clicked (a member function, a
/// std::function or a lambda); the connection ends when the receiver is destroyed.
template <typename Receiver, typename Slot>
QPushButton* ActionButton(const QString& title, const QString& symbol, Receiver* receiver,
                          Slot&& slot, QWidget* parent = nullptr) {
    QPushButton* button = MakeActionButton(title, symbol, parent);
    QObject::connect(button, &QAbstractButton::clicked, receiver, std::forward<Slot>(slot));
    return button;
}

/// The Qt point size of a text that is `size` logical pixels high. Design sizes are pixels, so
/// texts stay in step with the geometry drawn around them; every font of a design size goes
/// through here.
double DesignPointSize(double size);

/// The application font at that design size (logical pixels) and weight.
QFont DesignFont(double size, QFont::Weight weight);

/// A non-editable label in the system font of that design size (logical pixels; 0 keeps the
/// default size), semibold or regular, cut at its tail when too long.
ElidedLabel* Label(const QString& text, bool semibold, double size, QWidget* parent = nullptr);

/// Sets the colour a label's or a button's text is drawn in.
void TintText(QWidget* widget, const QColor& colour);
/// An empty stack: a row centred vertically, or a column aligned to the leading edge.
StackView* Stack(bool horizontal, int spacing, QWidget* parent = nullptr);
