/*
 * Shows the float history as a heading, a limit chooser and one row per entry, and keeps each
 * row's state current while it can be seen. reloadEntries rebuilds the rows; a timer then drives
 * refresh, which resolves the entries that aren't open in one batch, and a click on a row's button
 * runs restore. Answers come through callbacks, so each request remembers _generation, and raising
 * that number makes older answers void. _validating and _restoring keep the two kinds of request
 * from overlapping. Event filters on the window, its native handle and the enclosing scroll area
 * start and stop the timer through updateVisibility.
 */
#include "history/OVHistoryView.h"

#include "capture/MainThreadTimer.h"
#include "core/Localization.h"
#include "core/SharedHelpers.h"
#include "core/ViewFactories.h"
#include "history/OVHistory.h"
#include "history/OVHistoryRow.h"
#include "platform/Platform.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QWindow>
#include <algorithm>

namespace {

// Equals the height in OVHistoryRow::sizeHint; change both together.
constexpr int kRowHeight = 52;

}  // namespace

// The chooser sits at the right, and the count text appears only if everything fits. With fits of
// 120, 130 and 70, the sum with 28 is 348. At width 400 the count goes to x 192 and the heading
// gets 182; at width 340 the count is left out and the heading gets 260. Whenever the count is
// shown, the heading has at least 10 more than it asked for.
HistoryViewFrames HistoryViewLayout(int width, int headingFit, int countFit, int limitFit) {
    HistoryViewFrames frames;
    const int limit = std::clamp(limitFit, 55, 76);
    frames.limit = QRect(std::max(width - limit, 0), 3, limit, 26);
    int headingEnd = width - limit;
    if (headingFit + countFit + limit + 28 <= width) {
        frames.count = QRect(width - limit - countFit - 8, 8, countFit, 18);
        headingEnd = frames.count->x();
    }
    frames.heading = QRect(0, 4, std::max(headingEnd - 10, 0), 26);
    frames.empty = QRect(0, 47, width, 22);
    frames.firstRow = QRect(0, 39, width, kRowHeight);
    return frames;
}

OVHistoryView::OVHistoryView(std::weak_ptr<OVHistory> history, QWidget* parent)
    : QWidget(parent), _history(std::move(history)) {
    setObjectName(QStringLiteral("history-section"));
    setFocusPolicy(Qt::StrongFocus);
    const QColor secondary = QApplication::palette().color(QPalette::PlaceholderText);
    _heading = Label(T(QStringLiteral("Float history")), true, 17, this);
    _count = Label(T(QStringLiteral("Keep recent sources")), false, 12, this);
    TintText(_count, secondary);
    _limit = new QComboBox(this);
    _limit->setObjectName(QStringLiteral("history-limit"));
    _limit->setAccessibleName(T(QStringLiteral("Keep recent sources")));
    for (qint64 limit : OVHistoryLimits()) {
        _limit->addItem(limit == 0 ? T(QStringLiteral("Off")) : QString::number(limit),
                        QVariant::fromValue(limit));
    }
    // activated fires only for a choice made by the user. Setting the index in reloadEntries
    // therefore does not write the limit back to the store.
    connect(_limit, &QComboBox::activated, this, [this](int index) { changeLimit(index); });
    setFocusProxy(_limit);
    _empty = Label(QString(), false, 12, this);
    TintText(_empty, secondary);
    // Has to come last, as it uses all the widgets created above.
    reloadEntries();
}

// Requests under way need no handling here, because their callbacks hold a QPointer to the view
// and check it first.
OVHistoryView::~OVHistoryView() {
    stopObserving();
}

// An empty list reserves one row's height for its message: 94 with no entries or one, 198 with
// three.
QSize OVHistoryView::sizeHint() const {
    return QSize(0, 42 + kRowHeight * std::max<int>(int(_rows.size()), 1));
}

QSize OVHistoryView::minimumSizeHint() const {
    return sizeHint();
}

void OVHistoryView::reloadEntries() {
    // Voids the answers still on their way. Their callbacks will now return before clearing the
    // two flags, so the flags are reset here; otherwise refresh would stay blocked.
    ++_generation;
    _validating = false;
    _restoring.reset();
    for (OVHistoryRow* row : _rows) {
        // Deletion waits for the event loop, so the old row is hidden now to keep it from showing
        // beside the new ones.
        row->hide();
        row->deleteLater();  // its button may be running the restore that led here
    }
    _rows.clear();
    const std::shared_ptr<OVHistory> history = _history.lock();
    const QList<OVHistoryEntry> entries = history ? history->entries() : QList<OVHistoryEntry>();
    for (const OVHistoryEntry& entry : entries) {
        auto* row = new OVHistoryRow(this);
        row->setEntry(entry);
        connect(row->restoreButton(), &QPushButton::clicked, this, [this, row] { restore(row); });
        if (history->isEntryOpen(entry)) {
            row->showRestored();
        } else {
            row->available(false, T(QStringLiteral("Checking source…")));
        }
        row->show();
        _rows.push_back(row);
    }
    const qint64 limit = history ? history->limit() : kDefaultHistoryLimit;
    // findData gives -1 for a limit that isn't offered, and the first choice is shown then.
    _limit->setCurrentIndex(std::max<int>(_limit->findData(QVariant::fromValue(limit)), 0));
    _empty->setFullText(limit != 0 ? T(QStringLiteral("No float history yet"))
                                   : T(QStringLiteral("History is turned off")));
    _empty->setVisible(_rows.empty());
    // The size hint depends on the number of rows, so the surrounding layout has to ask again.
    updateGeometry();
    layoutParts();
    // layoutParts starts a check only when it also starts the timer. With the timer already
    // running, this call is what gets the new rows checked.
    refresh();
}

void OVHistoryView::changeLimit(int index) {
    const QVariant tag = _limit->itemData(index);
    if (const std::shared_ptr<OVHistory> history = _history.lock(); history && tag.isValid()) {
        history->setLimit(tag.toLongLong());
    }
}

void OVHistoryView::layoutParts() {
    const HistoryViewFrames frames =
        HistoryViewLayout(width(), _heading->sizeHint().width(), _count->sizeHint().width(),
                          _limit->sizeHint().width());
    _limit->setGeometry(frames.limit);
    _count->setVisible(frames.count.has_value());
    if (frames.count) {
        _count->setGeometry(*frames.count);
    }
    _heading->setGeometry(frames.heading);
    _empty->setGeometry(frames.empty);
    QRect row = frames.firstRow;
    for (OVHistoryRow* each : _rows) {
        each->setGeometry(row);
        row.translate(0, kRowHeight);
    }
    // New geometry can move the view into or out of sight, so the timer is reconsidered after each
    // layout.
    updateVisibility();
}

bool OVHistoryView::isHistoryVisible() const {
    const QWidget* top = window();
    if (top == nullptr || !top->isVisible() || top->isMinimized() || !isVisible()) {
        return false;
    }
    // X11 says nothing of covered windows; an unmapped or iconic one is not exposed.
    const QWindow* handle = top->windowHandle();
    if (handle == nullptr || !handle->isExposed()) {
        return false;
    }
    // Empty when the view is scrolled wholly out of its viewport, even though Qt still calls the
    // widget visible.
    return !visibleRegion().isEmpty();
}

void OVHistoryView::updateVisibility() {
    if (isHistoryVisible() && !_rows.empty()) {
        // This runs on many events, so an existing timer is left alone; restarting it each time
        // would keep pushing the next check back.
        if (!_timer) {
            QPointer<OVHistoryView> self(this);
            _timer = std::make_unique<RepeatingTimer>(CurrentPlatform().clock(), kRefreshInterval,
                                                      [self] {
                                                          if (self) {
                                                              self->refresh();
                                                          }
                                                      });
            // The timer first fires after a full interval; this call checks the rows at once.
            refresh();
        }
        return;
    }
    _timer.reset();
    // A running check is dropped; a restore under way is not: its answer still updates its row
    // (and opens nothing while the window is away), so no row is left at "Checking source…".
    if (_validating) {
        ++_generation;
        _validating = false;
    }
}

// Unlike updateVisibility, this also drops a restore under way, since the view is leaving the
// window it was started in.
void OVHistoryView::discardChecks() {
    _timer.reset();
    ++_generation;
    _validating = false;
    _restoring.reset();
}

void OVHistoryView::refresh() {
    const std::shared_ptr<OVHistory> history = _history.lock();
    // Only one request runs at a time, and none while the view is out of sight. A tick that finds
    // a request pending does nothing, and a later tick tries again.
    if (!history || _rows.empty() || _validating || _restoring || !isHistoryVisible()) {
        return;
    }
    QList<OVHistoryEntry> pending;
    for (OVHistoryRow* row : _rows) {
        if (history->isEntryOpen(row->entry())) {
            row->showRestored();
        } else {
            pending.append(row->entry());
        }
    }
    if (pending.isEmpty()) {
        return;
    }
    _validating = true;
    const unsigned long long generation = _generation;
    QPointer<OVHistoryView> self(this);
    history->resolveEntries(pending, [self, generation](OVHistoryResolution result) {
        // Tested before any flag is touched, so a late answer can't clear _validating for a newer
        // check.
        if (!self || self->_generation != generation) {
            return;
        }
        self->_validating = false;
        if (self->_restoring) {
            return;
        }
        for (OVHistoryRow* row : self->_rows) {
            self->showChecked(row, result);
        }
    });
}

// Whether the entry is open is asked again here, since its float may have been opened while the
// check ran. An id in neither map, such as a float that was open when the check began and has
// closed since, shows its kind with a disabled button until the next check.
void OVHistoryView::showChecked(OVHistoryRow* row, const OVHistoryResolution& result) {
    const std::shared_ptr<OVHistory> history = _history.lock();
    if (history && history->isEntryOpen(row->entry())) {
        row->showRestored();
        return;
    }
    const QString id = row->entry().value(kHistoryID).toString();
    const auto failure = result.failures.find(id);
    row->available(result.resolved.count(id) > 0,
                   failure != result.failures.end()
                       ? failure->second
                       : KindTitle(HistoryInteger(row->entry(), kHistoryKind)));
}

// Checks the entry afresh instead of using the last refresh, because the source may have gone
// since then. While _restoring is set, a second click and the periodic refresh both do nothing.
void OVHistoryView::restore(OVHistoryRow* row) {
    const std::shared_ptr<OVHistory> history = _history.lock();
    if (!history || !row->restoreButton()->isEnabled() || _restoring ||
        std::find(_rows.begin(), _rows.end(), row) == _rows.end() ||
        history->isEntryOpen(row->entry())) {
        return;
    }
    // Copied, because the row may be deleted before the answer arrives.
    const OVHistoryEntry entry = row->entry();
    _restoring = entry.value(kHistoryID).toString();
    row->available(false, T(QStringLiteral("Checking source…")));
    // Voids a check already running, whose answer would otherwise overwrite "Checking source…" and
    // enable the button again.
    ++_generation;
    _validating = false;
    const unsigned long long generation = _generation;
    QPointer<OVHistoryView> self(this);
    QPointer<OVHistoryRow> shown(row);
    history->resolveEntries({entry}, [self, generation, shown, entry](OVHistoryResolution result) {
        if (!self || self->_generation != generation || !shown) {
            return;
        }
        // Cleared before the early returns below, so that each of them leaves the view able to
        // refresh and restore again.
        self->_restoring.reset();
        const std::shared_ptr<OVHistory> store = self->_history.lock();
        if (!store) {
            return;
        }
        if (store->isEntryOpen(entry)) {
            shown->showRestored();
            return;
        }
        self->showChecked(shown, result);
        const auto source = result.resolved.find(entry.value(kHistoryID).toString());
        const QWidget* top = self->window();
        // If the window was hidden or minimised during the check, the row keeps its new state but
        // nothing opens. The callback itself is tested too, as it may not be set.
        if (source != result.resolved.end() && top->isVisible() && !top->isMinimized() &&
            store->openSource()) {
            // Last: opening records the entry, which rebuilds the rows.
            store->openSource()(source->second, entry);
        }
    });
}

void OVHistoryView::stopRefreshing() {
    stopObserving();
    discardChecks();
}

void OVHistoryView::observe() {
    // Removes the filters and connections of the former window first, so observing twice never
    // doubles them.
    stopRefreshing();
    QWidget* top = window();
    // A view that is its own window has no outer window to follow.
    if (top == nullptr || top == this) {
        return;
    }
    _observedWindow = top;
    top->installEventFilter(this);
    if (QWindow* handle = top->windowHandle()) {
        // A window shown is on screen once the server has exposed it, which comes later.
        _observedHandle = handle;
        handle->installEventFilter(this);
        _observations.push_back(
            connect(handle, &QWindow::visibilityChanged, this, [this] { updateVisibility(); }));
    }
    // Scrolling sends the view no show or hide event, so the scroll bars are followed instead.
    // Only the nearest enclosing scroll area is watched.
    for (QWidget* up = parentWidget(); up != nullptr; up = up->parentWidget()) {
        if (auto* scroll = qobject_cast<QAbstractScrollArea*>(up)) {
            _observedViewport = scroll->viewport();
            _observedViewport->installEventFilter(this);
            for (QScrollBar* bar : {scroll->verticalScrollBar(), scroll->horizontalScrollBar()}) {
                _observations.push_back(
                    connect(bar, &QScrollBar::valueChanged, this, [this] { updateVisibility(); }));
            }
            break;
        }
    }
}

void OVHistoryView::stopObserving() {
    for (const QMetaObject::Connection& connection : _observations) {
        disconnect(connection);
    }
    _observations.clear();
    // Each target is tested, since not all of them need exist: a view outside a scroll area has no
    // viewport to release.
    if (_observedWindow) {
        _observedWindow->removeEventFilter(this);
    }
    if (_observedHandle) {
        _observedHandle->removeEventFilter(this);
    }
    if (_observedViewport) {
        _observedViewport->removeEventFilter(this);
    }
    _observedWindow.clear();
    _observedHandle.clear();
    _observedViewport.clear();
}

bool OVHistoryView::event(QEvent* event) {
    // Sent before the parent changes. Stopping here clears _observedWindow, so the next showEvent
    // sees a difference and observes the new window.
    if (event->type() == QEvent::ParentAboutToChange) {
        stopRefreshing();  // leaving its window
    }
    return QWidget::event(event);
}

bool OVHistoryView::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowStateChange:
        case QEvent::ActivationChange:
        case QEvent::Resize:
        case QEvent::Expose:
            if (watched == _observedWindow || watched == _observedHandle ||
                watched == _observedViewport) {
                updateVisibility();
            }
            break;
        default:
            break;
    }
    // The filter only watches: the events still reach the objects they were sent to.
    return QWidget::eventFilter(watched, event);
}

void OVHistoryView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutParts();
}

void OVHistoryView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Observing waits until the view is shown, when it has its final window.
    if (window() != _observedWindow) {
        observe();  // moved to a window
    }
    updateVisibility();
}

// Going out of sight stops the timer and drops a running check, but lets a restore finish.
void OVHistoryView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    updateVisibility();
}
