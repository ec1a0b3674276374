#pragma once

#include "history/HistoryEntry.h"
#include "history/OVHistorySnapshot.h"

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

class ElidedLabel;
class OVHistory;
class OVHistoryRow;
class QComboBox;
class QWindow;
class RepeatingTimer;

/// Where the parts of the history section go at a width.
struct HistoryViewFrames {
    QRect limit;
    std::optional<QRect> count;  ///< none: the label is hidden for want of room
    QRect heading;
    QRect empty;
    QRect firstRow;  ///< the rows follow each other, each as high as this one
};

/// The frames of a section `width` wide whose heading, count label and limit pop-up would be
/// as wide as given.
HistoryViewFrames HistoryViewLayout(int width, int headingFit, int countFit, int limitFit);

/// The "Float history" section of My floats: a limit pop-up and one row per entry, newest first.
/// While it is really on screen (window shown and not minimised, the section in the scrolled
/// part that shows) it checks every 1.5 s which entries can be restored; "Restore" checks its
/// entry once more and opens a float for it. A generation counter makes every answer that
/// belongs to an older state of the view do nothing.
class OVHistoryView : public QWidget {
    Q_OBJECT
  public:
    /// Seconds between two checks.
    static constexpr double kRefreshInterval = 1.5;

    /// A view of the store's entries.
    explicit OVHistoryView(std::weak_ptr<OVHistory> history, QWidget* parent = nullptr);
    ~OVHistoryView() override;

    /// Rebuilds the rows from the store; any check under way becomes stale.
    void reloadEntries();
    /// Sets the store's limit to the pop-up item at that index.
    void changeLimit(int index);
    /// Checks every row's entry once, unless a check or a restore runs or the view is not on
    /// screen.
    void refresh();
    /// Checks the row's entry and opens a float for it when it can be restored.
    void restore(OVHistoryRow* row);
    /// Starts or stops the periodic checks as the view came on screen or went.
    void updateVisibility();
    /// True while the section can be seen: its window shown, not minimised and exposed, and some
    /// of it inside the part of the page that is scrolled into view.
    bool isHistoryVisible() const;
    /// Stops the checks and the observation of the window; answers under way become stale.
    void stopRefreshing();

    /// The rows, newest entry first.
    const std::vector<OVHistoryRow*>& rows() const { return _rows; }
    /// The limit pop-up: the control that takes the keyboard focus first.
    QComboBox* limitButton() const { return _limit; }
    /// The text shown when there are no rows.
    ElidedLabel* emptyLabel() const { return _empty; }
    /// The "Keep recent sources" label.
    ElidedLabel* countLabel() const { return _count; }
    /// True while the periodic checks run.
    bool refreshing() const { return _timer != nullptr; }

    /// No width of its own; 42 points plus 52 for each row (at least one).
    QSize sizeHint() const override;
    /// As high as its intrinsic height.
    QSize minimumSizeHint() const override;

  protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void layoutParts();
    void observe();
    void stopObserving();
    void discardChecks();
    void showChecked(OVHistoryRow* row, const OVHistoryResolution& result);

    std::weak_ptr<OVHistory> _history;
    ElidedLabel* _heading = nullptr;
    ElidedLabel* _count = nullptr;
    QComboBox* _limit = nullptr;
    ElidedLabel* _empty = nullptr;
    std::vector<OVHistoryRow*> _rows;
    std::unique_ptr<RepeatingTimer> _timer;
    unsigned long long _generation = 0;
    bool _validating = false;
    std::optional<QString> _restoring;

    QPointer<QWidget> _observedWindow;
    QPointer<QWindow> _observedHandle;
    QPointer<QWidget> _observedViewport;  ///< of the scroll area around the page
    std::vector<QMetaObject::Connection> _observations;
};
