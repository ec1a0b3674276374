#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class OVSourceCardButton;
class QLabel;

/// The gallery's card container inside a scroll view: one sideways strip of cards or a downward
/// grid of 2 to 4 columns, with a label in place of the cards when there are none.
class OVGalleryGrid : public QWidget {
    Q_OBJECT
  public:
    /// An empty grid, laid out sideways when `horizontal`.
    explicit OVGalleryGrid(bool horizontal, QWidget* parent = nullptr);

    /// Whether the cards run sideways in one row.
    bool horizontal() const { return _horizontal; }
    /// The cards in layout order.
    QList<OVSourceCardButton*> cards() const;
    /// Replaces the cards: they become the grid's children and are shown; cards of the old list
    /// not in the new one are hidden (their owner decides their fate). Takes effect on layout.
    void setCards(const QList<OVSourceCardButton*>& cards);
    /// The label shown in place of the cards when there are none.
    QLabel* emptyLabel() const { return _emptyLabel; }

    /// Places the cards for a visible area of width w and height h (the scroll view's viewport)
    /// and resizes the grid to hold them all, at least filling that area.
    void arrangeForWidth(double w, double viewportHeight);

    /// Cards per row at the last arrangement (all of them in a strip).
    int columns() const { return _columns; }

  private:
    bool _horizontal;
    int _columns = 1;
    QList<QPointer<OVSourceCardButton>> _cards;
    QLabel* _emptyLabel;
};
