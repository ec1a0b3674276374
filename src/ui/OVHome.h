#pragma once

#include "ui/OVSourceCard.h"

#include <QMap>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <vector>

/// Point size of the home headline for a view width: 23 from 640 points up, else 19.
int HomeHeadlineSize(double width);
/// Frames of `count` creation cards in a home view of that width: side by side at y 199, 96
/// high, 12 apart, each (width - 12) / 2 wide.
std::vector<QRectF> HomeCardFrames(double width, int count);
/// Scale of the home illustrations for a view width: min(1, width / 680).
double HomeIllustrationScale(double width);

/// The start of the My floats page while no float is open: a headline, a drawn illustration and
/// one creation card per creation kind.
class OVHome : public QWidget {
    Q_OBJECT
  public:
    /// Makes one card per creation kind.
    explicit OVHome(QWidget* parent = nullptr);

    /// The cards, in creation-kind order.
    const std::vector<OVSourceCard*>& cards() const { return _cards; }
    /// Called with the kind of a card the user clicked.
    void setChoose(std::function<void(qint64 kind)> choose) { _choose = std::move(choose); }
    /// Shortcut texts by source kind; each card shows the text under its kind, or none.
    void setShortcuts(const QMap<qint64, QString>& shortcuts);
    /// Calls the choose closure with the card's kind.
    void pick(const OVSourceCard* card);

    /// No intrinsic width; 312 points high.
    QSize sizeHint() const override { return QSize(0, 312); }
    /// Never lower than its intrinsic height.
    QSize minimumSizeHint() const override { return QSize(0, 312); }

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<OVSourceCard*> _cards;
    std::function<void(qint64)> _choose;
    QMap<qint64, QString> _shortcuts;
};
