/*
 * Builds and runs the source chooser: a top-level window with a strip of desktop, display and
 * system-dialog cards, a row of application chips and a grid of window cards. The constructor
 * turns one content snapshot into all cards and chips, so later events only filter, lay out,
 * select and refresh them. Choosing a card stores it in `_choice`; confirming, cancelling or
 * asking for a region then runs a callback held by the owner, which may destroy the gallery from
 * inside it. While the window is presented, a timer keeps the pictures of the cards in view up to
 * date through the `_previews` cache. Picture requests answer later, so each carries a session
 * number and its answer is dropped once that showing has ended.
 */
#include "picking/OVSourceGallery.h"

#include "catalogue/Spaces.h"
#include "catalogue/WindowCatalogue.h"
#include "core/Localization.h"
#include "core/OVSource.h"
#include "core/RunMain.h"
#include "core/SharedHelpers.h"
#include "core/SourceGeometry.h"
#include "core/ViewFactories.h"
#include "picking/GalleryArrangement.h"
#include "picking/GalleryKeys.h"
#include "picking/GalleryWindowOrder.h"
#include "picking/OVGalleryFilter.h"
#include "picking/OVGalleryGrid.h"
#include "platform/Platform.h"

#include <QCloseEvent>
#include <QCursor>
#include <QEvent>
#include <QFontMetricsF>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>

/// The gallery's top-level window: reports resizes, the close box and the keys no part of it took
/// (Escape, Return, Space and the arrows) to the gallery, which plays the part of its delegate.
class GalleryPanel final : public QWidget {
  public:
    // Has no parent widget, so nothing in Qt's ownership tree deletes this window; the gallery's
    // destructor does it.
    GalleryPanel() : QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint) {}

    std::function<void()> resized;   ///< the content size changed
    std::function<void()> closing;   ///< the user closed the window with its close box
    std::function<void()> escape;    ///< Escape: cancel
    std::function<void()> confirm;   ///< Return, Enter or Space: the default button
    std::function<void(int)> arrow;  ///< an arrow key: move the choice

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // Runs after the base class, so the handler lays out against the new size.
        Call(resized);
    }
    void closeEvent(QCloseEvent* event) override {
        // The callback may destroy the gallery, but this window must outlive it because its own
        // close handling is still running. The gallery's `_closing` flag arranges that by
        // deferring the deletion.
        Call(closing);
        event->accept();
    }
    void keyPressEvent(QKeyEvent* event) override {
        switch (event->key()) {
            case Qt::Key_Escape:
                Call(escape);
                return;
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Space:
                Call(confirm);
                return;
            case Qt::Key_Left:
            case Qt::Key_Right:
            case Qt::Key_Up:
            case Qt::Key_Down:
                // Written out instead of using `Call` because this callback takes the key; it is
                // copied for the same reason.
                if (auto copy = arrow) {
                    copy(event->key());
                }
                return;
            default:
                // Keys the gallery has no use for go on to the default handling, which ignores
                // them so that they can travel further.
                QWidget::keyPressEvent(event);
        }
    }

  private:
    // A copy runs, so the gallery may clear or replace the callback while it is called.
    static void Call(const std::function<void()>& callback) {
        if (auto copy = callback) {
            copy();
        }
    }
};

namespace {

// Pace of the refresh timer only. Whether a picture is really captured again on a tick is decided
// by `_previews`.
constexpr int kRefreshMilliseconds = 400;
constexpr double kDesktopPreviewWidth = 440;
constexpr double kDesktopPreviewHeight = 248;
// Charged to the cache for each desktop picture: 440 × 248 pixels at four bytes each is 436480. It
// has to follow the two sizes above when they change.
constexpr std::int64_t kDesktopPreviewCost = 440 * 248 * 4;
// These two limits bound the still pictures of windows and displays; desktop pictures use the
// fixed size above.
constexpr double kPreviewMaxWidth = 400;
constexpr double kPreviewMaxHeight = 240;

QColor SecondaryText(const QWidget* widget) {
    return widget->palette().color(QPalette::PlaceholderText);
}

// Changes one colour of the widget's own palette and leaves its other colours as they were.
void SetTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

// The still image's configuration for a source of that size in points: a small picture that
// keeps the source's proportions.
StreamConfiguration PreviewConfiguration(const QSizeF& size, bool ignoreShadows) {
    // Keeps the divisions below away from zero when a source reports an empty size.
    const double w = std::max(size.width(), 1.0);
    const double h = std::max(size.height(), 1.0);
    // The tighter limit wins, and 1.0 stops enlargement. A 1600 × 900 source gives min(0.25,
    // 0.267, 1) = 0.25, so 400 × 225; a 1080 × 1920 one gives 0.125, so 135 × 240; a 200 × 100 one
    // keeps its size.
    const double scale = std::min({kPreviewMaxWidth / w, kPreviewMaxHeight / h, 1.0});
    StreamConfiguration configuration;
    // The lower bound of 2 covers thin or empty sources: a width of 0 points would otherwise ask
    // for a picture 0 pixels wide.
    configuration.width = std::max(int(std::lround(size.width() * scale)), 2);
    configuration.height = std::max(int(std::lround(size.height() * scale)), 2);
    configuration.showsCursor = false;
    configuration.scalesToFit = true;
    configuration.ignoreShadowsSingleWindow = ignoreShadows;
    return configuration;
}

// Empty when the listing names no owner. Callers that need a plain number put 0 in its place,
// while the application filter compares the optional itself, so a window without an owner matches
// no application there.
std::optional<ProcessID> OwnerPID(const ShareableWindow& window) {
    if (!window.owningApplication) {
        return std::nullopt;
    }
    return window.owningApplication->processID;
}

}  // namespace

// Takes the snapshot by value and cuts it down to what the backend can do before any card is made.
// The order matters: the lists are trimmed, the applications split, the widgets built, and only
// then is the first filter applied and the window sized.
OVSourceGallery::OVSourceGallery(Platform& platform, ShareableContent content,
                                 std::vector<std::shared_ptr<OVSource>> desktops, QObject* parent)
    : QObject(parent),
      _platform(platform),
      _content(std::move(content)),
      _desktops(std::move(desktops)),
      _abilities(platform.abilities()) {
    if (!_abilities.windows) {
        // Windows the backend cannot capture are not offered, whatever the listing holds.
        _content.windows.clear();
    }
    if (!_abilities.applications) {
        _content.applications.clear();
    }
    if (!_abilities.desktops) {
        _desktops.clear();
    }
    // Separates this process from the others, so that display previews can leave its windows out
    // (see startCapture). It runs after the trimming, so both lists are empty on a backend without
    // applications.
    const ProcessID own = _platform.workspace().currentProcessIdentifier();
    for (const RunningApplication& application : _content.applications) {
        (application.processID == own ? _ownApps : _otherApps).push_back(application);
    }
    buildWindow();
    // Opens on the first chip, the one for all applications. The preview refresh at the end of
    // this call does nothing yet, as the gallery is not presented.
    filterWindows(_filters.value(0));
    placeWindow();
}

// Stops running work, then disconnects the window, then deletes it. The callbacks capture a bare
// `this`, so they must be gone before the window can send another event, above all when its
// deletion is deferred.
OVSourceGallery::~OVSourceGallery() {
    // Cleared first: a desktop job that answers while it is being stopped finds the gallery no
    // longer presented and is ignored.
    _presented = false;
    for (const std::function<void()>& stop : std::as_const(_desktopJobs)) {
        if (stop) {
            stop();
        }
    }
    _desktopJobs.clear();
    _panel->resized = nullptr;
    _panel->closing = nullptr;
    _panel->escape = nullptr;
    _panel->confirm = nullptr;
    _panel->arrow = nullptr;
    if (_closing) {
        // Destroyed from inside the window's own close handling: it goes once that returns.
        _panel->deleteLater();
    } else {
        delete _panel;
    }
}

QWidget* OVSourceGallery::window() const {
    return _panel;
}

void OVSourceGallery::setDesktopPreviewMaker(GalleryDesktopPreviewMaker maker) {
    _desktopPreviewMaker = std::move(maker);
}

// Creates every card, chip, label and button once; nothing is rebuilt afterwards. The window's
// callbacks are connected near the end, when the widgets that `arrange` touches exist.
void OVSourceGallery::buildWindow() {
    _panel = new GalleryPanel;
    _panel->setObjectName(QStringLiteral("source-gallery"));
    _panel->setWindowTitle(T(QStringLiteral("Screens and windows")));
    // The size limit applies to the content; the window manager adds the title bar.
    _panel->setMinimumSize(550, 450);
    // Closing must only hide the window, because the gallery keeps using `_panel` and can show it
    // again.
    _panel->setAttribute(Qt::WA_DeleteOnClose, false);

    _targets = new OVGalleryGrid(true);
    _results = new OVGalleryGrid(false);
    QLabel* empty = _results->emptyLabel();
    empty->setText(T(QStringLiteral("No matching windows")));
    empty->setFont(DesignFont(13, QFont::Normal));
    SetTextColour(empty, SecondaryText(empty));
    _filterStrip = new QWidget;

    // Desktop cards, in the given order.
    for (const std::shared_ptr<OVSource>& desktop : _desktops) {
        OVSourceCardButton* made = card(desktop, std::nullopt, std::nullopt, desktop->name(),
                                        Symbol(QStringLiteral("rectangle.on.rectangle")), _targets);
        const std::optional<ShareableDisplay> display = desktop->display();
        // `card` makes keys for windows and displays only, so a desktop gets its own from display
        // and space. Space 7 on display 2 gives "s2-7"; a desktop without a display uses 0. Keys
        // must differ between sources, since they name the cached picture.
        made->previewKey = QStringLiteral("s%1-%2")
                               .arg(display ? display->displayID : 0)
                               .arg(static_cast<qulonglong>(desktop->space()));
        // Membership here is what later marks a card as a desktop card, which gets its picture
        // from the preview maker instead of from a capture.
        _desktopCards.insert(made, desktop);
        _targetCards.append(made);
    }
    // Display cards.
    const std::vector<ScreenInfo> screens = _platform.windowServer().screens();
    for (const ShareableDisplay& display : _content.displays) {
        // The listing holds no display names, so the name comes from the matching screen; a
        // display without a match, or with an unnamed one, is called "Display".
        const std::optional<ScreenInfo> screen = ScreenForID(display.displayID, screens);
        const QString name = screen && !screen->localizedName.isEmpty()
                                 ? screen->localizedName
                                 : T(QStringLiteral("Display"));
        OVSourceCardButton* made =
            card(display, std::nullopt, display, name, Symbol(QStringLiteral("display")), _targets);
        made->setSubtitle(Format(QStringLiteral("%@ · %ld × %ld"),
                                 {T(QStringLiteral("Display")), display.width, display.height}));
        _targetCards.append(made);
    }
    // This card has no window or display to preview and is no desktop card, so the preview pass
    // leaves it without a picture.
    if (_platform.capture().hasSystemChooser()) {
        OVSourceCardButton* made = card(SystemChooserItem{}, std::nullopt, std::nullopt,
                                        T(QStringLiteral("Choose with the system dialog…")),
                                        Symbol(QStringLiteral("macwindow.on.rectangle")), _targets);
        made->previewKey = QStringLiteral("system-chooser");
        _targetCards.append(made);
    }
    // Window cards, each after its application's card is made.
    QHash<ProcessID, OVSourceCardButton*> programs;
    for (const ShareableWindow& window : orderedWindows()) {
        const ProcessID pid = OwnerPID(window).value_or(0);
        OVSourceCardButton* program = programs.value(pid);
        // Without applications to capture there are no chips: the application card only names
        // the window's application (whose windows a backend without processes cannot group).
        std::unique_ptr<OVSourceCardButton> namesOnly;
        if (program == nullptr && !_abilities.applications) {
            // A throwaway card, used for its text and icon and deleted at the end of this round.
            // It never enters `_programCards`, so no chip and no grid entry arises from it.
            namesOnly.reset(applicationCard(window));
            program = namesOnly.get();
        } else if (program == nullptr) {
            // Made from the first window of the process in gallery order, so that window's picture
            // also stands for the whole application.
            program = applicationCard(window);
            programs.insert(pid, program);
            _programCards.append(program);
        }
        // An untitled window is named after its application, so both footer lines can then read
        // the same.
        const QString name = window.title.isEmpty() ? program->text() : window.title;
        OVSourceCardButton* made =
            card(window, window, std::nullopt, name, program->appIcon(), _results);
        made->setSubtitle(program->text());
        made->hide();
        _windowCards.append(made);
    }
    // Sorted before the chips are made below, so chips and application cards share one order. The
    // stable sort keeps applications with equal names in the order in which their windows came.
    std::stable_sort(_programCards.begin(), _programCards.end(),
                     [](OVSourceCardButton* a, OVSourceCardButton* b) {
                         return CompareGalleryNames(a->text(), b->text()) < 0;
                     });
    // The preview pass walks this list, so its order is the order in which cards are offered for a
    // new picture.
    _cards = _targetCards + _windowCards + _programCards;
    // Names for accessibility and for tests that drive the gallery from outside.
    for (OVSourceCardButton* made : std::as_const(_cards)) {
        // An application card shares its preview key with its first window's card, so the key
        // alone would name both alike. With window 57 of process 812 the names are "card-w57" and
        // "card-app-812".
        const auto* application = std::get_if<RunningApplication>(&made->item);
        made->setObjectName(application != nullptr
                                ? QStringLiteral("card-app-%1").arg(application->processID)
                                : QStringLiteral("card-%1").arg(made->previewKey));
    }

    _targets->setCards(_targetCards);
    // Must stay the first chip: the constructor starts with the filter at index 0, and
    // `moveFilter` falls back to that index.
    _filters.append(filterForProgram(nullptr));
    for (OVSourceCardButton* program : std::as_const(_programCards)) {
        _filters.append(filterForProgram(program));
    }

    _targetScroll = scroll(_targets, true, QStringLiteral("gallery-desktops"));
    _filterScroll = scroll(_filterStrip, true, QStringLiteral("gallery-app-filters"));
    _windowScroll = scroll(_results, false, QStringLiteral("gallery-window-previews"));

    _targetHeading = Label(T(QStringLiteral("Desktops and displays")), true, 16);
    _appHeading = Label(T(QStringLiteral("Filter by application")), true, 16);
    _windowHeading = Label(T(QStringLiteral("Window previews")), true, 16);

    _count = Label(QString(), true, 12);
    _count->setAlignment(Qt::AlignCenter);
    const QColor accent = _count->palette().color(QPalette::Highlight);
    _count->setStyleSheet(QStringLiteral("QLabel { color: %1; background-color: rgba(%2, %3, %4, "
                                         "0.12); border-radius: 7px; }")
                              .arg(accent.name())
                              .arg(accent.red())
                              .arg(accent.green())
                              .arg(accent.blue()));
    _scope = Label(QString(), false, 12);
    _scope->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    SetTextColour(_scope, SecondaryText(_scope));
    _summary = Label(T(QStringLiteral("Select a source to continue")), false, 13);
    _summary->setObjectName(QStringLiteral("selection-summary"));
    SetTextColour(_summary, SecondaryText(_summary));

    _regionButton = ActionButton(T(QStringLiteral("Select a region…")),
                                 QStringLiteral("viewfinder"), this, [this] { selectRegion(); });
    _cancel =
        ActionButton(T(QStringLiteral("Cancel")), QString(), this, [this] { cancelSelection(); });
    _create =
        ActionButton(T(QStringLiteral("Select")), QString(), this, [this] { confirmSelection(); });
    _create->setObjectName(QStringLiteral("confirm-source"));
    // Disabled until `selectCard` makes a first choice. The window's confirm handler tests this
    // state too.
    _create->setEnabled(false);
    _create->setDefault(true);

    for (QWidget* child : std::initializer_list<QWidget*>{
             _targetHeading, _targetScroll, _appHeading, _filterScroll, _windowHeading, _count,
             _scope, _windowScroll, _summary, _regionButton, _cancel, _create}) {
        child->setParent(_panel);
    }
    for (int i = 0; i < 3; ++i) {
        auto* divider = new QFrame(_panel);
        divider->setFrameShape(QFrame::HLine);
        divider->setFrameShadow(QFrame::Plain);
        divider->setForegroundRole(QPalette::Mid);
        _dividers.append(divider);
    }
    // Without windows to offer, the filter and grid sections are hidden and the minimum height
    // shrinks to match. The widgets still exist, so `arrange` and `filterWindows` need no special
    // case for them.
    if (!_abilities.windows) {
        _panel->setMinimumSize(550, int(kCompactGalleryHeight));
        for (QWidget* part :
             std::initializer_list<QWidget*>{_dividers[0], _appHeading, _filterScroll, _dividers[1],
                                             _windowHeading, _count, _scope, _windowScroll}) {
            part->hide();
        }
    }
    _regionButton->setVisible(_abilities.regions);

    // Only prepared here: `showWindow` starts it and `close` stops it, so no refresh runs for a
    // gallery that is put away.
    _refresh = new QTimer(this);
    _refresh->setInterval(kRefreshMilliseconds);
    // A coarse timer may drift by about five percent, here some 20 ms, which previews can bear in
    // exchange for fewer wake-ups.
    _refresh->setTimerType(Qt::CoarseTimer);
    connect(_refresh, &QTimer::timeout, this, [this] { refreshPreviews(); });

    _panel->resized = [this] { arrange(); };
    _panel->closing = [this] { windowWillClose(); };
    _panel->escape = [this] { cancelSelection(); };
    // Return can arrive before anything is chosen; the button's state then turns it into nothing.
    _panel->confirm = [this] {
        if (_create->isEnabled()) {
            confirmSelection();
        }
    };
    _panel->arrow = [this](int key) { moveChoice(key); };

    // Tab visits the parts in reading order: the strip, the chips, the grid, the buttons. Each
    // card section is one stop (see updateTabStops); the scroll views themselves are none.
    for (QScrollArea* area : {_targetScroll, _filterScroll, _windowScroll}) {
        area->setFocusPolicy(Qt::NoFocus);
    }
    QList<QWidget*> chain;
    for (OVSourceCardButton* made : std::as_const(_targetCards)) {
        chain.append(made);
    }
    for (OVGalleryFilter* chip : std::as_const(_filters)) {
        chain.append(chip);
    }
    for (OVSourceCardButton* made : _windowCards + _programCards) {
        chain.append(made);
    }
    chain << _regionButton << _cancel << _create;
    // `setTabOrder` links only two widgets at a time, so the chain is built pair by pair from
    // front to back. Cards that are hidden or not a tab stop are skipped by Qt when Tab is
    // pressed.
    for (qsizetype i = 1; i < chain.size(); ++i) {
        QWidget::setTabOrder(chain[i - 1], chain[i]);
    }
}

// Sizes the window for the screen that `ChooseGalleryScreen` picks from the pointer position, and
// centres it in that screen's available area.
void OVSourceGallery::placeWindow() {
    const QList<QScreen*> screens = QGuiApplication::screens();
    std::vector<GalleryScreen> weighed;
    QList<QScreen*> ordered;
    // The primary screen goes first whatever order Qt reports, and the loop below adds the others
    // without repeating it.
    if (QScreen* primary = QGuiApplication::primaryScreen()) {
        ordered.append(primary);
    }
    for (QScreen* screen : screens) {
        if (!ordered.contains(screen)) {
            ordered.append(screen);
        }
    }
    for (QScreen* screen : std::as_const(ordered)) {
        // Full geometry first, then the part free of panels and docks. The index chosen below
        // refers to this list, not to Qt's own.
        weighed.push_back({QRectF(screen->geometry()), QRectF(screen->availableGeometry())});
    }
    const std::optional<std::size_t> chosen = ChooseGalleryScreen(weighed, QCursor::pos());
    std::optional<QRectF> visible;
    if (chosen) {
        visible = weighed[*chosen].visibleFrame;
    }
    QSizeF size = GalleryContentSize(visible);
    if (!_abilities.windows) {
        size.setHeight(kCompactGalleryHeight);
    }
    _panel->resize(size.toSize());
    // With no screen chosen the window still gets a size, and its position is left to the system.
    if (visible) {
        _panel->move(CentredGalleryOrigin(*visible, size).toPoint());
    }
}

// Picks the snapshot windows worth a card and sorts them with the help of the window server's
// current stacking. Windows on screen need only pass the first test; the others must also be
// reachable according to spaces and the application's hidden state.
std::vector<ShareableWindow> OVSourceGallery::orderedWindows() {
    std::vector<WindowID> stacking;
    for (const WindowRow& row : _platform.windowServer().windowList(
             kWindowListOptionOnScreenOnly | kWindowListExcludeDesktopElements, 0)) {
        if (row.number) {
            stacking.push_back(*row.number);
        }
    }
    std::optional<std::set<SpaceID>> visible;
    std::vector<ShareableWindow> kept;
    for (const ShareableWindow& window : _content.windows) {
        if (!OVSelectableWindow(window)) {
            continue;
        }
        if (!window.isOnScreen) {
            // Looked up for the first window that is off screen and kept for the rest, so a
            // snapshot with none of them skips the query.
            if (!visible) {
                visible = OVVisibleSpaces();
            }
            const bool hidden =
                _platform.workspace().isApplicationHidden(OwnerPID(window).value_or(0));
            if (!OVWindowIsAvailable(window, *visible, hidden)) {
                continue;
            }
        }
        kept.push_back(window);
    }
    return GalleryWindowOrder(std::move(kept), stacking);
}

// Makes a card with what all kinds share: item, preview source and key, texts, icon and click
// handling. `window` and `display` are only what to preview, and may differ from `item`: an
// application card is given a window here.
OVSourceCardButton* OVSourceGallery::card(const SourceCardItem& item,
                                          std::optional<ShareableWindow> window,
                                          std::optional<ShareableDisplay> display,
                                          const QString& name, const QIcon& icon, QWidget* parent) {
    auto* made = new OVSourceCardButton(parent);
    made->item = item;
    // The letter keeps the two number ranges apart: window 5 becomes "w5" and display 5 becomes
    // "d5". A card with neither leaves with an empty key, which `buildWindow` fills in.
    if (window) {
        made->previewKey = QStringLiteral("w%1").arg(window->windowID);
    } else if (display) {
        made->previewKey = QStringLiteral("d%1").arg(display->displayID);
    }
    made->previewWindow = std::move(window);
    made->previewDisplay = std::move(display);
    made->setText(name.isEmpty() ? T(QStringLiteral("Window")) : name);
    // The tip can say more than the card's text, and `selectCard` prefers it for the summary line.
    const QString tip = std::holds_alternative<ShareableWindow>(item)
                            ? WindowTitle(std::get<ShareableWindow>(item))
                            : made->text();
    made->setToolTip(tip);
    made->setAccessibleName(tip);
    made->setAppIcon(icon);
    // Checkable only so that accessibility reports whether the card is the choice.
    made->setCheckable(true);
    connect(made, &QAbstractButton::clicked, this, [this, made] { selectCard(made); });
    // Hands over whatever `_choice` holds, not this card, so the card has to be selected before it
    // calls this. The guarded pointer matters because the cards can outlive the gallery when the
    // window's deletion is deferred.
    made->confirm = [gallery = QPointer<OVSourceGallery>(this)] {
        if (gallery) {
            gallery->confirmSelection();
        }
    };
    return made;
}

// Makes the "Entire application" card for a window's owner. Passing the window on gives the card
// that window's preview key, so one capture serves both cards.
OVSourceCardButton* OVSourceGallery::applicationCard(const ShareableWindow& window) {
    const ProcessID pid = OwnerPID(window).value_or(0);
    // The card stands for the snapshot's own application record when it lists one.
    RunningApplication application = window.owningApplication.value_or(RunningApplication{});
    for (const RunningApplication& listed : _content.applications) {
        if (listed.processID == pid) {
            application = listed;
            break;
        }
    }
    Workspace& workspace = _platform.workspace();
    const QImage image = workspace.applicationIcon(pid);
    const QIcon icon =
        image.isNull() ? Symbol(QStringLiteral("app")) : QIcon(QPixmap::fromImage(image));
    // The first name that is not empty wins: the record's own, the running application's, the
    // bundle identifier, then a generic word. The card's text is thus never empty, which the chips
    // and the window subtitles rely on.
    QString name = application.applicationName;
    if (name.isEmpty()) {
        if (const std::optional<WorkspaceApplication> running = workspace.runningApplication(pid)) {
            name = running->localizedName;
        }
    }
    if (name.isEmpty()) {
        name = application.bundleIdentifier;
    }
    if (name.isEmpty()) {
        name = T(QStringLiteral("Application"));
    }
    OVSourceCardButton* made = card(application, window, std::nullopt, name, icon, _results);
    made->setSubtitle(T(QStringLiteral("Entire application")));
    const QString tip = Format(QStringLiteral("%@ · %@"), {made->text(), made->subtitle()});
    made->setToolTip(tip);
    made->setAccessibleName(tip);
    // Starts hidden, which also keeps it out of the preview pass; showing it is left to the grid.
    made->hide();
    return made;
}

// Makes the chip that narrows the grid to one application. A null `program` gives the chip for
// all: its `application` stays empty, and `filterWindows` reads that as no restriction.
OVGalleryFilter* OVSourceGallery::filterForProgram(OVSourceCardButton* program) {
    auto* chip = new OVGalleryFilter(_filterStrip);
    if (program != nullptr && std::holds_alternative<RunningApplication>(program->item)) {
        chip->application = std::get<RunningApplication>(program->item);
    }
    const QString title = program ? program->text() : T(QStringLiteral("All applications"));
    chip->setText(title);
    const QIcon image = program && !program->appIcon().isNull()
                            ? program->appIcon()
                            : Symbol(QStringLiteral("square.grid.2x2.fill"));
    chip->setIcon(image);
    chip->setObjectName(chip->application
                            ? QStringLiteral("filter-app-%1").arg(chip->application->processID)
                            : QStringLiteral("filter-all"));
    chip->setAccessibleName(title);
    chip->setToolTip(title);
    chip->setCheckable(true);
    connect(chip, &QAbstractButton::clicked, this, [this, chip] { filterWindows(chip); });
    return chip;
}

// Wraps a section's content in a scroll area that moves in one direction only, sideways for the
// strip and the chips, up and down for the grid.
QScrollArea* OVSourceGallery::scroll(QWidget* content, bool horizontal, const QString& identifier) {
    auto* area = new QScrollArea;
    area->setObjectName(identifier);
    area->setFrameShape(QFrame::NoFrame);
    // The content is sized by `arrange`, which has to know its extent to place the cards;
    // automatic resizing would override that.
    area->setWidgetResizable(false);
    area->setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    // No background: the window shows through the area and its viewport.
    area->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    area->setWidget(content);
    // A scroll bar that appears later narrows the viewport; the cards are then laid out again.
    area->viewport()->installEventFilter(this);
    return area;
}

// Watches the viewports of the scroll areas for two things: arrow keys that would otherwise
// scroll, and size changes that call for a new layout.
bool OVSourceGallery::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        // Arrows that no card or chip took would scroll the view; they move the choice instead.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up ||
            key == Qt::Key_Down) {
            // On the chip row, left and right step through the filters. Up and down there, and
            // every arrow elsewhere, move the card choice.
            if (watched == _filterScroll->viewport() &&
                (key == Qt::Key_Left || key == Qt::Key_Right)) {
                moveFilter(key == Qt::Key_Left ? -1 : 1);
            } else {
                moveChoice(key);
            }
            return true;
        }
    }
    // Laying out can resize the viewport and so lead back here; the flag ends that loop after one
    // level. Before the first showing, layout is left to `showWindow`.
    if (event->type() == QEvent::Resize && _presented && !_arranging) {
        _arranging = true;
        arrange();
        _arranging = false;
    }
    return QObject::eventFilter(watched, event);
}

// Makes `chip` the active filter and fills the grid from the existing cards. `_choice` is left
// alone, so a chosen card that the filter takes out of the grid is still what Select hands over.
void OVSourceGallery::filterWindows(OVGalleryFilter* chip) {
    if (chip == nullptr) {
        return;
    }
    for (OVGalleryFilter* filter : std::as_const(_filters)) {
        filter->setActive(filter == chip);
        // Set by hand for every chip: clicking the active one toggles it off in Qt, and this turns
        // it back on.
        filter->setChecked(filter == chip);
    }
    QList<OVSourceCardButton*> list;
    int windows = 0;
    if (chip->application) {
        // The application's own card leads the list. It is not counted in `windows`, so an
        // application with three windows shows four cards and the number 3.
        for (OVSourceCardButton* program : std::as_const(_programCards)) {
            if (std::holds_alternative<RunningApplication>(program->item) &&
                std::get<RunningApplication>(program->item) == *chip->application) {
                list.append(program);
                break;
            }
        }
        for (OVSourceCardButton* windowCard : std::as_const(_windowCards)) {
            if (windowCard->previewWindow &&
                OwnerPID(*windowCard->previewWindow) == chip->application->processID) {
                list.append(windowCard);
                ++windows;
            }
        }
    } else {
        list = _windowCards;
        windows = int(_windowCards.size());
    }
    _results->setCards(list);
    _results->emptyLabel()->setVisible(list.isEmpty());
    _count->setFullText(QString::number(windows));
    _scope->setFullText(chip->text());
    updateTabStops();
    // Follows `setCards`, because the new list decides the grid's height. Scrolling to the top and
    // asking for pictures come after it, as both depend on where the cards now are.
    arrange();
    _windowScroll->verticalScrollBar()->setValue(0);
    refreshPreviews();
}

// Places every part for the current window size, then fits the contents to their scroll areas. It
// can run at any time once the widgets exist, so it returns early while they do not.
void OVSourceGallery::arrange() {
    if (_panel == nullptr || _windowScroll == nullptr) {
        return;
    }
    // A backend without regions has its button hidden, and a width of 0 tells the layout so.
    const GalleryButtonWidths buttons{
        _abilities.regions ? double(_regionButton->sizeHint().width()) : 0.0,
        double(_cancel->sizeHint().width()), double(_create->sizeHint().width())};
    const GalleryArrangement a = LayOutGallery(
        QSizeF(_panel->size()), int(_filters.size()),
        QFontMetricsF(_windowHeading->font()).horizontalAdvance(_windowHeading->fullText()),
        QFontMetricsF(_count->font()).horizontalAdvance(_count->fullText()), buttons,
        _abilities.windows);

    _targetHeading->setGeometry(a.targetHeading.toRect());
    _targetScroll->setGeometry(a.targetScroll.toRect());
    _dividers[0]->setGeometry(a.divider1.toRect());
    _appHeading->setGeometry(a.appHeading.toRect());
    _filterScroll->setGeometry(a.filterScroll.toRect());
    _dividers[1]->setGeometry(a.divider2.toRect());
    _windowHeading->setGeometry(a.windowHeading.toRect());
    _count->setGeometry(a.count.toRect());
    _scope->setGeometry(a.scope.toRect());
    _windowScroll->setGeometry(a.windowScroll.toRect());
    _dividers[2]->setGeometry(a.divider3.toRect());
    _regionButton->setGeometry(a.regionButton.toRect());
    _cancel->setGeometry(a.cancelButton.toRect());
    _create->setGeometry(a.selectButton.toRect());
    _summary->setGeometry(a.summary.toRect());

    // A scroll bar appearing narrows the visible area, so each content is laid out again until
    // it fits what is left. Hidden scroll views have not laid out their viewport yet: their
    // whole area is visible then.
    auto visibleArea = [](QScrollArea* area, const QRectF& frame) {
        return area->isVisible() ? QSizeF(area->viewport()->size()) : frame.size();
    };
    // The second pass is needed only when the first one made a scroll bar appear or vanish. If a
    // bar narrows the grid's viewport from 600 to 585, the first pass used 600 and the second uses
    // 585; with unchanged areas the loop ends after one pass.
    for (int pass = 0; pass < 2; ++pass) {
        const QSizeF targetArea = visibleArea(_targetScroll, a.targetScroll);
        _targets->arrangeForWidth(targetArea.width(), targetArea.height());
        const QSizeF filterArea = visibleArea(_filterScroll, a.filterScroll);
        const FilterStripLayout strip = LayOutFilterStrip(int(_filters.size()), filterArea);
        _filterStrip->resize(strip.size.toSize());
        for (qsizetype i = 0; i < _filters.size(); ++i) {
            _filters[i]->setGeometry(strip.chips[std::size_t(i)].toRect());
        }
        const QSizeF windowArea = visibleArea(_windowScroll, a.windowScroll);
        _results->arrangeForWidth(windowArea.width(), windowArea.height());
        if (targetArea == visibleArea(_targetScroll, a.targetScroll) &&
            filterArea == visibleArea(_filterScroll, a.filterScroll) &&
            windowArea == visibleArea(_windowScroll, a.windowScroll)) {
            break;
        }
    }
}

// Makes `card` the single choice, whether by click or by keyboard, and enables Select. It only
// marks the card; nothing is reported to the owner until `confirmSelection`.
void OVSourceGallery::selectCard(OVSourceCardButton* card) {
    if (card == nullptr) {
        return;
    }
    if (_choice && _choice != card) {
        _choice->setChosen(false);
        _choice->setChecked(false);
    }
    _choice = card;
    card->setChosen(true);
    // A second click on the chosen card toggles its checked state off in Qt; setting it here keeps
    // that state equal to `chosen`.
    card->setChecked(true);
    _create->setEnabled(true);
    const QString what = card->toolTip().isEmpty() ? card->text() : card->toolTip();
    const QString text = Format(T(QStringLiteral("Selected: %@")), {what});
    _summary->setFullText(text);
    _summary->setToolTip(text);
    // Drops the muted colour given in `buildWindow`, so the summary changes from a hint to normal
    // text.
    _summary->setPalette(QPalette());
    updateTabStops();
}

// Keeps Tab from walking through every card. It must run after each change of choice, filter or
// grid content, otherwise a section's stop could lie on a card that is no longer shown.
void OVSourceGallery::updateTabStops() {
    // One stop per section: the choice when it is there, else the first card; the active chip.
    for (const QList<OVSourceCardButton*>& section : {_targets->cards(), _results->cards()}) {
        OVSourceCardButton* stop =
            section.contains(_choice.data()) ? _choice.data() : section.value(0);
        for (OVSourceCardButton* card : section) {
            // Cards that are not the stop keep click focus, so the mouse can still give them the
            // keyboard.
            card->setFocusPolicy(card == stop ? Qt::StrongFocus : Qt::ClickFocus);
        }
    }
    for (OVGalleryFilter* chip : std::as_const(_filters)) {
        chip->setFocusPolicy(chip->active() ? Qt::StrongFocus : Qt::ClickFocus);
    }
}

// Moves the choice by one arrow key across both sections. `MoveCardChoice` works on plain numbers,
// so the cards are turned into section and index and the result back into a card.
void OVSourceGallery::moveChoice(int key) {
    if (!_presented) {
        return;
    }
    const QList<OVSourceCardButton*> strip = _targets->cards();
    const QList<OVSourceCardButton*> grid = _results->cards();
    const QList<OVSourceCardButton*> sections[] = {strip, grid};
    // The strip is one row, as wide as its card count; the grid uses its current column number.
    // Five strip cards and eight grid cards in three columns give {5, 5} and {8, 3}, and the fifth
    // grid card is place {1, 4}.
    const std::vector<CardSection> shape{{int(strip.size()), int(strip.size())},
                                         {int(grid.size()), _results->columns()}};
    // From the card with the focus (Tab may have put it beside the choice), else the choice.
    auto placeOf = [&](OVSourceCardButton* card) -> std::optional<CardPlace> {
        for (int section = 0; section < 2; ++section) {
            const qsizetype index = sections[section].indexOf(card);
            if (index >= 0) {
                return CardPlace{section, int(index)};
            }
        }
        return std::nullopt;
    };
    std::optional<CardPlace> from =
        placeOf(qobject_cast<OVSourceCardButton*>(_panel->focusWidget()));
    if (!from) {
        from = placeOf(_choice.data());
    }
    const std::optional<CardPlace> to = MoveCardChoice(shape, from, key);
    if (!to) {
        return;
    }
    OVSourceCardButton* card = sections[to->section][to->index];
    if (card != _choice) {
        selectCard(card);
    }
    // The focus follows the choice, so that the next arrow starts from this card.
    card->setFocus(Qt::OtherFocusReason);
    (to->section == 0 ? _targetScroll : _windowScroll)->ensureWidgetVisible(card, 0, 0);
    // Scrolling may have brought cards into view; this fetches their pictures without waiting for
    // the next tick.
    refreshPreviews();
}

// Steps to a neighbouring chip and applies it at once. The ends hold: with four chips, going right
// from index 3 clamps 4 back to 3, which keeps the active filter and only renews the focus.
void OVSourceGallery::moveFilter(int step) {
    const auto active = std::find_if(_filters.cbegin(), _filters.cend(),
                                     [](OVGalleryFilter* chip) { return chip->active(); });
    const qsizetype at = active == _filters.cend() ? 0 : active - _filters.cbegin();
    OVGalleryFilter* chip =
        _filters.value(std::clamp<qsizetype>(at + step, 0, _filters.size() - 1));
    if (chip == nullptr) {
        return;
    }
    if (!chip->active()) {
        filterWindows(chip);
    }
    chip->setFocus(Qt::OtherFocusReason);
    _filterScroll->ensureWidgetVisible(chip, 0, 0);
}

// Reports the chosen item to the owner. It does not close the window itself; that is left to the
// callback.
void OVSourceGallery::confirmSelection() {
    if (!_presented || !_choice || !selected) {
        return;
    }
    // A copy runs: the picker may close and drop the gallery from inside it.
    auto callback = selected;
    // Copied out of the card, because the card may be destroyed while the callback still uses the
    // item.
    const SourceCardItem item = _choice->item;
    callback(item);
}

void OVSourceGallery::selectRegion() {
    if (_presented && region) {
        auto callback = region;
        callback();
    }
}

// Shared by Escape, the Cancel button and the close box. After `close` it does nothing, as the
// gallery is no longer presented.
void OVSourceGallery::cancelSelection() {
    if (_presented && cancelled) {
        auto callback = cancelled;
        callback();
    }
}

// Treats the close box as a cancel. While `_closing` is set, `close` does not close the window a
// second time and the destructor defers its deletion.
void OVSourceGallery::windowWillClose() {
    QPointer<OVSourceGallery> self(this);
    _closing = true;
    cancelSelection();
    // The callback may have destroyed this object, and then its fields must not be touched.
    if (self) {
        _closing = false;
    }
}

// Presents the window, or brings it forward when it is already shown. Layout, focus, timer and
// pictures follow in that order, because each relies on the window being visible or laid out.
void OVSourceGallery::showWindow() {
    _panel->show();
    _panel->raise();
    _panel->activateWindow();
    // Comes after `show`, when the native window behind the identifier exists.
    _platform.panels().setOnAllDesktops(WindowID(_panel->winId()), true);
    // Only a new showing gets a new number. Calling this for a gallery already on screen keeps the
    // old one, so captures under way still count.
    if (!_presented) {
        ++_session;
    }
    _presented = true;
    // Repeated although the constructor has laid out once: from now on the scroll areas are
    // visible and their real viewport sizes are used.
    arrange();
    // The keyboard starts at the choice, or at the first card.
    OVSourceCardButton* start = _choice ? _choice.data() : _targets->cards().value(0);
    if (start == nullptr) {
        start = _results->cards().value(0);
    }
    if (start != nullptr) {
        start->setFocus(Qt::ActiveWindowFocusReason);
    }
    _refresh->start();
    refreshPreviews();
}

// Ends a showing but keeps the cards, filter and choice for a later one. The keyboard callbacks
// stay connected, since their handlers do nothing unless the gallery is presented.
void OVSourceGallery::close() {
    // Comes first, so that answers arriving during the rest of this method are ignored.
    _presented = false;
    _refresh->stop();
    _panel->resized = nullptr;
    // With the callback in place, the `_panel->close()` below would look like the user's close box
    // and report a cancel.
    _panel->closing = nullptr;
    for (const std::function<void()>& stop : std::as_const(_desktopJobs)) {
        if (stop) {
            stop();
        }
    }
    _desktopJobs.clear();
    _previews.clear();
    for (OVSourceCardButton* card : std::as_const(_cards)) {
        // The cards hold pictures of their own besides the cache, so both must be emptied to
        // release them.
        card->setPreview(QImage());
    }
    // When the close box led here, the window is already on its way out and its event will be
    // accepted.
    if (!_closing) {
        _panel->close();
    }
    // A later showing lays out and hears the close box again.
    _panel->resized = [this] { arrange(); };
    _panel->closing = [this] { windowWillClose(); };
}

// Whether any part of the card lies inside its scroll area's viewport. With a viewport 300 high, a
// card whose top is at 280 counts and one at 320 does not.
bool OVSourceGallery::cardIsVisible(OVSourceCardButton* card) const {
    QWidget* grid = card->parentWidget();
    if (grid == nullptr || card->isHidden()) {
        return false;
    }
    QWidget* viewport = grid == _targets   ? _targetScroll->viewport()
                        : grid == _results ? _windowScroll->viewport()
                                           : nullptr;
    if (viewport == nullptr) {
        return false;
    }
    const QRect frame(card->mapTo(viewport, QPoint(0, 0)), card->size());
    return frame.intersects(viewport->rect());
}

// Brings the cards' pictures in line with what is in view, then starts as many new ones as the
// cache allows. It runs on each tick, after each answer and after filtering or moving the choice.
void OVSourceGallery::refreshPreviews() {
    if (!_presented || !_panel->isVisible() || _panel->isMinimized()) {
        return;
    }
    const double now = _platform.clock().uptime();
    for (OVSourceCardButton* card : std::as_const(_cards)) {
        if (cardIsVisible(card)) {
            const QImage cached = _previews.image(card->previewKey);
            // Comparing the keys of the images avoids a redraw on each tick when the cached
            // picture is the one already shown.
            if (!cached.isNull() && cached.cacheKey() != card->preview().cacheKey()) {
                card->setPreview(cached);
            }
        } else if (!card->preview().isNull()) {
            // Cards scrolled away give up their picture; it returns from the cache if it is still
            // there.
            card->setPreview(QImage());
        }
    }
    // Comes to an end because each start marks its key as pending, which takes that card out of
    // the next round, until nothing is left or the limit is reached.
    while (_previews.canStart() && startPreview(now)) {
    }
}

// Starts at most one picture and tells whether it did. The two lists grow together, so the index
// that `_previews` returns for a key also finds the card.
bool OVSourceGallery::startPreview(double now) {
    QList<OVSourceCardButton*> candidates;
    QStringList keys;
    for (OVSourceCardButton* card : std::as_const(_cards)) {
        if (!cardIsVisible(card) || _previews.isPending(card->previewKey)) {
            continue;
        }
        const bool live = card->previewWindow || card->previewDisplay;
        if (!_desktopCards.contains(card) && (!live || !_abilities.stillImages)) {
            continue;  // nothing to show, or a backend without still pictures
        }
        // Desktop pictures are made one at a time, and only for a card that shows none yet.
        // Windows and displays stay candidates even with a picture, so theirs are renewed.
        if (_desktopCards.contains(card) &&
            (!_desktopPreviewMaker || !_desktopJobs.isEmpty() || !card->preview().isNull())) {
            continue;
        }
        candidates.append(card);
        keys.append(card->previewKey);
    }
    const std::optional<qsizetype> chosen = _previews.choose(keys, now);
    if (!chosen) {
        return false;
    }
    OVSourceCardButton* card = candidates[*chosen];
    // Recorded before the work begins, because a desktop maker may answer within the call, and the
    // finish must not come ahead of the start.
    _previews.started(card->previewKey, now);
    if (_desktopCards.contains(card)) {
        startDesktopPreview(card);
    } else {
        startCapture(card);
    }
    return true;
}

// Asks for a still picture of the card's window or display. The answer is tied to the key instead
// of the card, so it serves every card that shares the key.
void OVSourceGallery::startCapture(OVSourceCardButton* card) {
    ContentFilter filter;
    QSizeF size;
    if (card->previewWindow) {
        filter = ContentFilter::independentWindow(*card->previewWindow);
        size = card->previewWindow->frame.size();
    } else if (card->previewDisplay) {
        // Both ways keep this process out of the picture: by excluding it when the snapshot lists
        // it, or by naming just the other applications when it does not.
        filter =
            _ownApps.empty()
                ? ContentFilter::displayIncludingApplications(*card->previewDisplay, _otherApps, {})
                : ContentFilter::displayExcludingApplications(*card->previewDisplay, _ownApps, {});
        size = card->previewDisplay->frame.size();
    } else {
        // Releases the mark set by `startPreview`; otherwise the key would stay pending with no
        // answer to come.
        _previews.finished(card->previewKey);
        return;
    }
    CaptureService& capture = _platform.capture();
    const StreamConfiguration configuration =
        PreviewConfiguration(size, capture.supportsIgnoreShadowsSingleWindow());
    // Four bytes per pixel: a 400 × 225 picture is charged as 360000.
    const std::int64_t cost = std::int64_t(configuration.width) * configuration.height * 4;
    capture.captureImage(
        filter, configuration,
        [gallery = QPointer<OVSourceGallery>(this), session = _session, key = card->previewKey,
         cost](QImage image, MaybeError error) {
            // A failed capture goes on as a null image, so the one path below also clears its
            // pending mark.
            if (error) {
                image = QImage();
            }
            RunMain([gallery, session, key, cost, image = std::move(image)] {
                // Checked inside the passed-on call, since the gallery can be closed, shown again
                // or destroyed before it runs. An answer from session 3 that arrives in session 4
                // is dropped here.
                if (gallery && gallery->_presented && gallery->_session == session) {
                    gallery->captureFinished(key, image, cost);
                }
            });
        });
}

void OVSourceGallery::captureFinished(const QString& key, const QImage& image, std::int64_t cost) {
    _previews.finished(key);
    // After a failure the cache is not overwritten, so an earlier picture stays in use.
    if (!image.isNull()) {
        _previews.store(key, image, cost);
    }
    refreshPreviews();
}

// Has the maker build a desktop's picture and keeps the function that stops it, so that `close`
// and the destructor can break the job off.
void OVSourceGallery::startDesktopPreview(OVSourceCardButton* card) {
    const QString key = card->previewKey;
    auto done = [gallery = QPointer<OVSourceGallery>(this), session = _session,
                 key](const QImage& image) {
        // Touches the gallery directly, unlike the capture answer, so the maker has to call this
        // on the gallery's own thread.
        if (gallery && gallery->_presented && gallery->_session == session) {
            gallery->desktopPreviewFinished(key, image);
        }
    };
    // Stored before starting: a maker that answers at once finds its job to remove.
    _desktopJobs.insert(key, {});
    std::function<void()> stop = _desktopPreviewMaker(
        _desktopCards.value(card), QSizeF(kDesktopPreviewWidth, kDesktopPreviewHeight), done);
    // A missing entry means that the answer came during the call above. Storing the stop function
    // then would leave a finished job in the list and block all further desktop pictures.
    if (_desktopJobs.contains(key)) {
        _desktopJobs[key] = std::move(stop);
    }
}

// Closes a desktop job and hands its picture to the card. The job is removed first, because the
// refresh at the end starts another desktop only while none is listed.
void OVSourceGallery::desktopPreviewFinished(const QString& key, const QImage& image) {
    _desktopJobs.remove(key);
    const double now = _platform.clock().uptime();
    if (image.isNull()) {
        // Passes the time along with the failure, unlike a failed capture, which is simply marked
        // as finished.
        _previews.failed(key, now);
    } else {
        _previews.finished(key);
        _previews.store(key, image, kDesktopPreviewCost);
        for (OVSourceCardButton* card : std::as_const(_targetCards)) {
            if (card->previewKey == key) {
                card->setPreview(image);
            }
        }
    }
    refreshPreviews();
}
