#pragma once

#include "history/HistoryEntry.h"

#include <QWidget>

class ElidedLabel;
class QLabel;
class QPushButton;

/// The place of the parts of a history row of width B: button, icon, name and status.
struct HistoryRowFrames {
    QRect button;
    QRect icon;
    QRect name;
    QRect status;
};

/// Where the parts of a row `width` wide go when its button would be `buttonFit` wide.
HistoryRowFrames HistoryRowLayout(int width, int buttonFit);

/// One entry of the float history: its kind's icon, its name, a status line, and "Restore".
class OVHistoryRow : public QWidget {
    Q_OBJECT
  public:
    /// An empty row; setEntry fills it.
    explicit OVHistoryRow(QWidget* parent = nullptr);

    /// Shows that entry (a copy is kept).
    void setEntry(const OVHistoryEntry& entry);
    /// The entry shown.
    const OVHistoryEntry& entry() const { return _entry; }
    /// Shows whether the entry can be restored now, with a status text; an available Window or
    /// Region adds its stored size or crop to the text.
    void available(bool available, const QString& status);
    /// Shows that the entry's float is open now: its kind, and "Restored" on a disabled button.
    void showRestored();

    /// The "Restore" button.
    QPushButton* restoreButton() const { return _restore; }
    /// The status text shown.
    QString statusText() const;
    /// The entry's name as shown.
    ElidedLabel* nameLabel() const { return _name; }

    /// No width of its own; 52 points high.
    QSize sizeHint() const override { return QSize(0, 52); }

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void tint(const QColor& name, const QColor& secondary);

    OVHistoryEntry _entry;
    ElidedLabel* _name = nullptr;
    ElidedLabel* _status = nullptr;
    QPushButton* _restore = nullptr;
    QLabel* _icon = nullptr;
};
