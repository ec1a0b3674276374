/*
 * Keeps the gallery's cards in order through weak pointers and places them, or the label for an
 * empty gallery, from a layout computed in arrangeForWidth(), which has to run after setCards()
 * for a new list to take its positions.
 */
#include "picking/OVGalleryGrid.h"

#include "picking/GalleryGeometry.h"
#include "picking/OVSourceCardButton.h"

#include <QLabel>

OVGalleryGrid::OVGalleryGrid(bool horizontal, QWidget* parent)
    : QWidget(parent), _horizontal(horizontal), _emptyLabel(new QLabel(this)) {
    _emptyLabel->setTextFormat(Qt::PlainText);
    _emptyLabel->hide();
}

QList<OVSourceCardButton*> OVGalleryGrid::cards() const {
    QList<OVSourceCardButton*> live;
    // A card deleted elsewhere has turned its QPointer null and drops out here.
    for (const QPointer<OVSourceCardButton>& card : _cards) {
        if (card) {
            live.append(card);
        }
    }
    return live;
}

void OVGalleryGrid::setCards(const QList<OVSourceCardButton*>& cards) {
    for (const QPointer<OVSourceCardButton>& old : _cards) {
        if (old && !cards.contains(old.data())) {
            old->hide();
        }
    }
    _cards.clear();
    for (OVSourceCardButton* card : cards) {
        if (card == nullptr) {
            continue;
        }
        if (card->parentWidget() != this) {
            card->setParent(this);
        }
        // setParent() hides a widget, so showing has to come after it.
        card->show();
        _cards.append(card);
    }
}

void OVGalleryGrid::arrangeForWidth(double w, double viewportHeight) {
    // Count and positions come from the same filtered list, so layout.cards[i] belongs to live[i].
    const QList<OVSourceCardButton*> live = cards();
    const GalleryGridLayout layout = LayOutGalleryGrid(_horizontal, live.size(), w, viewportHeight);
    for (qsizetype i = 0; i < live.size(); ++i) {
        live[i]->setGeometry(layout.cards[i].toRect());
    }
    _columns = layout.columns;
    _emptyLabel->setGeometry(layout.emptyLabel.toRect());
    _emptyLabel->setVisible(live.isEmpty());
    resize(layout.size.toSize());
}
