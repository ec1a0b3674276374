/*
 * Runs one choice of a source from request to result. The shareable content is fetched first, then
 * either the gallery or the region overlays open, and the user's pick is checked against the live
 * system before an OVSource is built and handed to the selected callback. Everything that waits,
 * be it a fetch, a window's callback or an alert's nested event loop, remembers the generation it
 * began in and gives up once cancel() has raised it. Success ends in finishWith(), failure or
 * dismissal in abortSelection(), and both tear the choice down through cancel() before calling
 * out.
 */
#include "picking/OVPicker.h"

#include "catalogue/DesktopSources.h"
#include "catalogue/Spaces.h"
#include "catalogue/WindowCatalogue.h"
#include "core/Localization.h"
#include "core/RunMain.h"
#include "core/SharedHelpers.h"
#include "core/SourceGeometry.h"
#include "desktop/OVDesktopPreview.h"
#include "picking/RegionAttachment.h"
#include "picking/RegionWindowRows.h"
#include "picking/SystemChoiceMatch.h"
#include "picking/WindowRecord.h"
#include "platform/PanelService.h"
#include "platform/Platform.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// Alert responses count from here, one per button in the order added.
constexpr int kFirstButtonResponse = 1000;
// Width of an alert's texts and of its pop-up.
constexpr int kAlertTextWidth = 320;
// Size of an application source that shows on no display.
const QSizeF kApplicationFallbackSize(640, 400);

// A message box whose Escape key belongs to the last of several buttons only: with one button,
// Escape does nothing (closing the window still answers with that button).
class AlertBox final : public QMessageBox {
  public:
    using QMessageBox::QMessageBox;

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        // QMessageBox takes a lone button as its escape button, so without this override Escape
        // would dismiss a one-button alert. The event is accepted to stop it from travelling on to
        // a parent.
        if (buttons().size() < 2 && event->matches(QKeySequence::Cancel)) {
            event->accept();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }
};

// Centres the window on the screen's available area (the given screen, else the one under the
// mouse, else the primary), each coordinate rounded half away from zero.
void PlaceOnScreen(QWidget& window, QScreen* screen) {
    QScreen* target = screen != nullptr ? screen : QGuiApplication::screenAt(QCursor::pos());
    if (target == nullptr) {
        target = QGuiApplication::primaryScreen();
    }
    // With no screen at all the window stays where it is.
    if (target == nullptr) {
        return;
    }
    const QRectF area = target->availableGeometry();
    const QSizeF size = window.size();
    // For an area of 1920 x 1040 at the origin and a window of 401 x 200, x is 759.5 and becomes
    // 760, while y is 420.
    window.move(int(std::lround(area.center().x() - size.width() / 2)),
                int(std::lround(area.center().y() - size.height() / 2)));
}

// The on-screen window list, read again at most every quarter second while the pointer moves
// over the overlays.
class CachedWindowList {
  public:
    explicit CachedWindowList(Platform& platform) : _platform(platform) {}

    /// The frontmost window at a global point; 0 for none.
    WindowID at(const QPointF& point) {
        const double now = _platform.clock().uptime();
        // The flag forces the first read whatever the clock shows; comparing with the initial
        // `_readAt` of 0 would skip it during the first quarter second of uptime.
        if (!_read || now - _readAt > 0.25) {
            _rows = _platform.windowServer().windowList(
                kWindowListOptionOnScreenOnly | kWindowListExcludeDesktopElements, 0);
            _readAt = now;
            _read = true;
        }
        return TopmostWindowAt(_rows, point);
    }

  private:
    // Held by reference, so the platform has to outlive the probes that share this list.
    Platform& _platform;
    std::vector<WindowRow> _rows;
    double _readAt = 0;
    bool _read = false;
};

// The Qt screen that shows a display, for placing alerts; none when it is gone.
QScreen* QtScreenOf(DisplayID display) {
    const std::optional<ScreenInfo> screen = ScreenForID(display);
    if (!screen) {
        return nullptr;
    }
    // Qt's geometry is in whole pixels with a top-left origin, so the frame is converted and
    // widened to whole numbers before the exact comparison below.
    const QRect frame = QuartzFromAppKit(screen->frame).toAlignedRect();
    for (QScreen* candidate : QGuiApplication::screens()) {
        if (candidate->geometry() == frame) {
            return candidate;
        }
    }
    // No geometry matched exactly, so the screen under the frame's centre is taken; that may still
    // be none, and PlaceOnScreen() then falls back to the mouse's screen.
    return QGuiApplication::screenAt(frame.center());
}

double IntersectionArea(const QRectF& a, const QRectF& b) {
    const QRectF common = a.intersected(b);
    // Rectangles that merely touch have an empty intersection and count as 0, so they never beat a
    // real overlap in chooseApplication().
    return common.isEmpty() ? 0 : common.width() * common.height();
}

}  // namespace

OVPicker::OVPicker(Platform& platform, QObject* parent) : QObject(parent), _platform(platform) {}

OVPicker::~OVPicker() {
    // Closes what is still open without calling the cancelled callback, which abortSelection()
    // alone does.
    cancel();
}

void OVPicker::setSelected(std::function<void(std::shared_ptr<OVSource>)> selected) {
    _selected = std::move(selected);
}

void OVPicker::setCancelled(std::function<void()> cancelled) {
    _cancelled = std::move(cancelled);
}

void OVPicker::setPermissionSettings(std::function<void(bool)> permissionSettings) {
    _permissionSettings = std::move(permissionSettings);
}

void OVPicker::choose(qint64 kind) {
    beginChoosing(kind);
}

// Returns the picker to its idle state and tells nobody. It is safe to call when nothing is open,
// and it also serves as the first step of a new choice. The three callbacks set from outside are
// kept.
void OVPicker::cancel() {
    // Raised before anything is closed: callbacks fired by the closing windows then find their
    // generation out of date and do nothing, so cancel() is not entered a second time through
    // them.
    ++_generation;
    _finishing = false;
    _awaitingScreenPermission = false;
    if (QMessageBox* box = _confirmationWindow.data()) {
        // Cleared before done(), so that runAlert(), on its way out of the nested loop, sees that
        // the box is no longer the current one.
        _confirmationWindow.clear();
        box->done(QDialog::Rejected);  // leaves its nested loop; the stale response is ignored
        box->hide();
    }
    if (OVSourceGallery* gallery = _gallery.data()) {
        _gallery.clear();
        gallery->close();
        gallery->deleteLater();  // cancel may run inside one of the gallery's own callbacks
    }
    dropOverlays();
    _selection.reset();
    _list.reset();
    _attachmentSeed.reset();
}

QList<RegionPanel*> OVPicker::overlays() const {
    QList<RegionPanel*> panels;
    // A panel destroyed elsewhere leaves a null pointer in the list and is skipped, so an empty
    // result means that no overlay is left even if `_overlays` has entries.
    for (const QPointer<RegionPanel>& panel : _overlays) {
        if (panel) {
            panels.append(panel.data());
        }
    }
    return panels;
}

void OVPicker::dropOverlays() {
    if (_screensObservation) {
        // The token is taken out of the member before the call, so an observer is removed once
        // even if this method runs again meanwhile. Removing it first also keeps a screen change
        // from aborting a choice whose overlays are already going away.
        _platform.workspace().removeObserver(*std::exchange(_screensObservation, std::nullopt));
    }
    // The list is emptied before any panel is hidden; a nested call then finds nothing to do.
    const QList<QPointer<RegionPanel>> panels = std::exchange(_overlays, {});
    for (const QPointer<RegionPanel>& panel : panels) {
        if (panel) {
            panel->hideOverlay();  // gives the pointer and the keyboard back at once
            panel->deleteLater();  // this may run inside the panel's own event handler
        }
    }
}

// Ends the choice and reports it as cancelled. The teardown comes first, so the callback may start
// a new choice at once without this one closing it again.
void OVPicker::abortSelection() {
    cancel();
    // A copy is called, because the callback may replace the stored function or destroy the picker
    // while it runs.
    if (auto cancelled = _cancelled) {
        cancelled();
    }
}

void OVPicker::beginChoosing(qint64 kind) {
    cancel();
    _kind = kind;
    // Remembered until the content arrives: handleContent() needs to know whether access was
    // missing when the choice began, even if the fetch itself reports some other error.
    _awaitingScreenPermission = !_platform.capture().preflightScreenCaptureAccess();
    // Read after cancel(), which raises the number; read any earlier, it would make the answer to
    // this very request look stale.
    const quint64 generation = _generation;
    QPointer<OVPicker> self(this);
    Shareable([self, generation](std::optional<ShareableContent> content, MaybeError error) {
        if (self && self->_generation == generation) {
            self->handleContent(std::move(content), std::move(error));
        }
    });
}

// Sorts the answer of the content fetch into four outcomes: hand over to the settings, ask for
// permission, go on with the choice, or report a failure. Content that comes together with an
// error counts as a failure.
void OVPicker::handleContent(std::optional<ShareableContent> content, MaybeError error) {
    const bool permissionMissing = _awaitingScreenPermission;
    // Used up here, so the note applies to this one answer.
    _awaitingScreenPermission = false;
    const bool declined =
        error && error->domain == kStreamErrorDomain && error->code == kStreamErrorUserDeclined;
    // Missing permission alone does not stop the choice: if the settings are not in front and
    // content did arrive, the normal path below goes on.
    if ((permissionMissing || declined) && _permissionSettings &&
        OVScreenSettingsIsFrontmost(_platform.workspace())) {
        // The user is in the settings already: hand over without an alert in their way.
        cancel();
        auto handOff = _permissionSettings;
        handOff(false);
        return;
    }
    if (declined) {
        askForPermission(*error);
        return;
    }
    if (content && !error) {
        // This snapshot serves the rest of the choice, including a switch from the gallery to the
        // region overlays. It ages while the user decides, which is why the choosing methods look
        // windows and screens up again.
        _list = std::move(content);
        dispatchByKind();
        return;
    }
    const QString description = error ? error->localizedDescription : QString();
    failSelection(
        T(QStringLiteral("Source unavailable")),
        description.isEmpty() ? T(QStringLiteral("No available windows or displays")) : description,
        nullptr);
}

// Shows the permission alert and leaves it in one of three ways: the user opens the settings alone
// and the observer hands over, the first button hands over, or any other answer aborts. The
// callback's argument tells these apart, true for the button and false when the settings are
// already in front.
void OVPicker::askForPermission(const PlatformError& error) {
    const quint64 generation = _generation;
    QPointer<OVPicker> self(this);
    // A local reference, because the observer still has to be removed after the alert, when the
    // picker itself may be gone.
    Workspace& workspace = _platform.workspace();
    // The user may open the settings on their own while the alert waits.
    const int token = workspace.observe(WorkspaceEvent::DidActivateApplication, [self, generation] {
        if (!self || self->_generation != generation || !self->_permissionSettings ||
            !OVScreenSettingsIsFrontmost(self->_platform.workspace())) {
            return;
        }
        // Closes the alert too, so runAlert() below returns once its loop unwinds, and the raised
        // generation keeps its answer from being used.
        self->cancel();
        auto handOff = self->_permissionSettings;
        handOff(false);
    });
    const QString description =
        error.localizedDescription.isEmpty()
            ? T(QStringLiteral("Allow screen recording in System Settings."))
            : error.localizedDescription;
    const int response =
        runAlert({T(QStringLiteral("Screen recording permission")),
                  description,
                  {T(QStringLiteral("Open System Settings")), T(QStringLiteral("Cancel"))},
                  {},
                  {}},
                 nullptr);
    workspace.removeObserver(token);
    if (!self || _generation != generation) {
        return;
    }
    if (response == kFirstButtonResponse && _permissionSettings) {
        // The settings window should not open behind parts of the choice, so everything is closed
        // first; the stored callback survives cancel().
        cancel();
        auto handOff = _permissionSettings;
        handOff(true);
    } else {
        abortSelection();
    }
}

void OVPicker::dispatchByKind() {
    // Any kind other than a region opens the gallery, which offers the remaining sources together.
    if (_kind == qint64(OVSourceKind::Region)) {
        region();
    } else {
        showGallery();
    }
}

void OVPicker::showGallery() {
    if (!_list) {
        return;
    }
    auto* gallery = new OVSourceGallery(_platform, *_list, OVDesktopSources(_list->displays), this);
    gallery->setDesktopPreviewMaker([](const std::shared_ptr<OVSource>& source, const QSizeF& size,
                                       std::function<void(QImage)> done) {
        std::shared_ptr<OVDesktopPreview> preview = OVDesktopPreview::make(source, size);
        preview->start([done](const QImage& image) { done(image); });
        // The preview lives as long as the gallery holds what stops it.
        return std::function<void()>([preview] { preview->cancel(); });
    });
    // Held through a QPointer although the picker is also the parent, since the gallery can be
    // deleted on its own and the pointer then turns null.
    _gallery = gallery;
    const quint64 generation = _generation;
    QPointer<OVPicker> self(this);
    // Shared by the gallery's callbacks, which may fire after the picker has moved on or died. The
    // QPointer is tested first, because reading the generation needs a living picker.
    auto current = [self, generation] { return self && self->_generation == generation; };
    gallery->selected = [self, current](const SourceCardItem& item) {
        if (current()) {
            self->chooseGalleryItem(item);
        }
    };
    // Switches from the gallery to the overlays within the same choice. cancel() is not used here,
    // as it would drop `_list`, without which region() returns at once, and would make this
    // callback's own generation stale.
    gallery->region = [self, current] {
        if (!current()) {
            return;
        }
        if (OVSourceGallery* open = self->_gallery.data()) {
            self->_gallery.clear();
            open->close();
            open->deleteLater();
        }
        self->_kind = qint64(OVSourceKind::Region);
        self->region();
    };
    gallery->cancelled = [self, current] {
        if (current()) {
            self->abortSelection();
        }
    };
    gallery->showWindow();
}

// Puts one overlay on each screen, all sharing a single RegionSelection, so that a drag or hover
// on one can be shown on the others. The selection's callbacks lead back here: redraw refreshes
// the views, escape aborts, and accept passes the chosen area on to finishRegion().
void OVPicker::region() {
    if (!_list) {
        return;
    }
    dropOverlays();
    auto selection = std::make_shared<RegionSelection>();
    for (const ShareableWindow& window : _list->windows) {
        // Windows that fail this test are left out of the map the overlays work with.
        if (OVSelectableWindow(window)) {
            selection->windows[window.windowID] = window;
        }
    }
    const quint64 generation = _generation;
    QPointer<OVPicker> self(this);
    auto current = [self, generation] { return self && self->_generation == generation; };
    selection->redraw = [self, current] {
        if (current()) {
            for (RegionPanel* panel : self->overlays()) {
                panel->view()->selectionChanged();
            }
        }
    };
    selection->escape = [self, current] {
        if (current()) {
            self->abortSelection();
        }
    };
    // The accept callback is stored inside the selection; a shared pointer captured there would
    // make the selection own itself and never be freed.
    std::weak_ptr<RegionSelection> weak = selection;
    selection->accept = [self, current, weak](DisplayID display, WindowID window, SpaceID space,
                                              bool whole, const QRectF& rect) {
        // The strong pointer keeps the selection alive for the whole call, even when
        // finishRegion() ends in cancel(), which drops the picker's own reference.
        const std::shared_ptr<RegionSelection> chosen = weak.lock();
        if (!current() || !chosen) {
            return;
        }
        // Kept in a member because finishRegion() does not see the selection; it goes into the
        // source if the user fixes the region to the desktop.
        self->_attachmentSeed = chosen->desktopSeed;
        // For a whole window no rows are passed, since finishRegion() reads that window's current
        // row itself. For a drawn area the rows gathered during the selection become the
        // candidates.
        self->finishRegion(
            rect, display, window, space, whole, chosen->ownerPID,
            whole ? std::nullopt : std::optional<std::vector<WindowRow>>(chosen->windowRows));
    };
    _selection = selection;

    // Shared by the copies of the probe, so all overlays use one cache instead of each reading the
    // window list anew.
    auto windows = std::make_shared<CachedWindowList>(_platform);
    RegionProbes probes;
    probes.windowAt = [windows](const QPointF& point) { return windows->at(point); };
    // The overlays are not clients of the window manager, so every on-screen window is below.
    probes.rowsUnder = [](const QRectF& rect) { return OVRegionWindowRows(0, rect); };
    const std::vector<ScreenInfo> screens = _platform.windowServer().screens();
    for (const ScreenInfo& screen : screens) {
        // Converted with the same list of screens that the overlays are built from, so the probes
        // and the panels agree on one arrangement.
        probes.screens.push_back(
            {screen.displayID, QuartzFromAppKit(screen.frame, screens).toAlignedRect()});
    }
    const bool translucent = _platform.panels().compositorActive();
    for (const ScreenInfo& screen : screens) {
        _overlays.append(new RegionPanel(screen, selection, probes, translucent));
    }
    // Overlays made for screens that changed would cover the wrong areas and hold the input.
    _screensObservation =
        _platform.workspace().observe(WorkspaceEvent::ScreenParametersDidChange, [self, current] {
            if (current()) {
                self->abortSelection();
            }
        });
    const QPoint mouse = QCursor::pos();
    RegionPanel* under = nullptr;
    for (RegionPanel* panel : overlays()) {
        if (panel->geometry().contains(mouse)) {
            under = panel;
        }
    }
    // The overlay under the pointer is shown last, so it holds the pointer and keyboard grab.
    for (RegionPanel* panel : overlays()) {
        if (panel != under) {
            panel->showOverlay();
        }
    }
    // When the pointer is on none of the overlays, all of them have been shown above and no hover
    // is simulated. Otherwise the hover gives the window under the pointer its highlight before
    // the mouse first moves.
    if (under != nullptr) {
        under->showOverlay();
        under->view()->hoverAt(QPointF(mouse), true);
    }
}

// Turns an accepted area or window into a source. The overlays go first, then the candidates are
// settled, and an alert asks whether to fix the area to the desktop or tie it to a window. `rect`
// is in the same global coordinates as the displays' frames.
void OVPicker::finishRegion(const QRectF& rect, DisplayID display, WindowID window, SpaceID space,
                            bool wholeWindow, ProcessID owner,
                            std::optional<std::vector<WindowRow>> rows) {
    // `_finishing` stays set until cancel(), which all endings of the choice go through, so a
    // second accept from another overlay or a repeated click is ignored.
    if (_finishing || overlays().isEmpty() || !_list) {
        return;
    }
    _finishing = true;
    // The overlays hold the pointer and keyboard, so an alert opened while they are up could not
    // be answered.
    dropOverlays();
    const std::optional<ScreenInfo> screenInfo = ScreenForID(display);
    QScreen* screen = QtScreenOf(display);
    std::optional<ShareableDisplay> shareable;
    for (const ShareableDisplay& d : _list->displays) {
        if (d.displayID == display) {
            shareable = d;
        }
    }
    std::vector<WindowRow> candidates = rows.value_or(std::vector<WindowRow>());
    if (wholeWindow) {
        // Read again now, because the window may have closed since it was highlighted. An owner
        // below 1 means that no process is known, and the lookup is then skipped.
        const std::optional<WindowRow> row =
            owner >= 1 ? WindowRecord(window, owner) : std::nullopt;
        if (!row) {
            failSelection(T(QStringLiteral("Source unavailable")),
                          T(QStringLiteral("Source window closed")), screen);
            return;
        }
        candidates = {*row};
    }
    // Fixing to the desktop needs a known Space, a connected screen, the display in the snapshot
    // and an area that touches it. The later use of `shareable` without a check relies on this.
    const bool fixedAllowed =
        space != 0 && screenInfo && shareable && rect.intersects(shareable->frame);
    // With neither a window to follow nor a desktop to fix to, the alert would have nothing to
    // offer.
    if (candidates.empty() && !fixedAllowed) {
        failSelection(T(QStringLiteral("Desktop unavailable")),
                      T(QStringLiteral("Cannot identify the selected Space.")), screen);
        return;
    }
    std::map<WindowID, ShareableWindow> known;
    for (const ShareableWindow& w : _list->windows) {
        known[w.windowID] = w;
    }
    const AttachDialog dialog =
        MakeAttachDialog(wholeWindow, candidates, window, fixedAllowed, known);
    Alert alert{dialog.message, dialog.informative, {}, {}, {}, dialog.selected, true};
    for (const AttachDialog::Button& button : dialog.buttons) {
        alert.buttons << button.title;
        alert.enabled << button.enabled;
    }
    if (dialog.showsChoices) {
        for (const AttachDialog::Choice& choice : dialog.choices) {
            alert.choices << choice.title;
        }
    }
    const quint64 generation = _generation;
    QPointer<OVPicker> self(this);
    // Starts at the dialog's preselected row and keeps that value when no pop-up is shown, since
    // runAlert() writes it only if there is one.
    int chosen = dialog.selected;
    const int response = runAlert(alert, screen, &chosen);
    if (!self || _generation != generation) {
        return;
    }
    // Responses count from 1000, so 1001 gives index 1, the second button. A number outside the
    // button list is treated as Cancel.
    const int index = response - kFirstButtonResponse;
    const AttachDialog::Action action = index >= 0 && index < int(dialog.buttons.size())
                                            ? dialog.buttons[size_t(index)].action
                                            : AttachDialog::Action::Cancel;
    switch (action) {
        case AttachDialog::Action::FixedOnDesktop: {
            const std::map<SpaceID, QString> desktops = OVSpaceIdentifiers(display);
            const std::optional<ScreenInfo> still = ScreenForID(display);
            // Tested again after the alert: while it was open, the screen may have been unplugged
            // or the Space removed.
            if (!fixedAllowed || !still || desktops.find(space) == desktops.end()) {
                failSelection(T(QStringLiteral("Desktop unavailable")),
                              T(QStringLiteral("Cannot identify the selected Space.")), screen);
                return;
            }
            auto source = std::make_shared<OVSource>();
            source->setKind(OVSourceKind::Region);
            source->setDisplay(shareable);
            source->setSize(shareable->frame.size());
            source->setCrop(RelativeRect(rect, shareable->frame));
            source->setSpace(space);
            // Has to happen before finishWith(), whose cancel() clears the seed.
            source->setDesktopSeed(_attachmentSeed);
            const QString screenName = still->localizedName.isEmpty() ? T(QStringLiteral("Display"))
                                                                      : still->localizedName;
            source->setName(QStringLiteral("%1 · %2").arg(T(QStringLiteral("Region")), screenName));
            finishWith(std::move(source));
            return;
        }
        case AttachDialog::Action::FollowWindow:
        case AttachDialog::Action::EntireWindow: {
            // Keeps the row number inside the list: with three candidates, -1 becomes 0 and 5
            // becomes 2.
            const size_t pick = std::min(size_t(std::max(chosen, 0)), candidates.size() - 1);
            useRegionWindow(candidates[pick], rect,
                            wholeWindow || action == AttachDialog::Action::EntireWindow, screen);
            return;
        }
        case AttachDialog::Action::Cancel:
            abortSelection();
            return;
    }
}

// Finds the shareable window that belongs to a row of the window list. If the snapshot has it,
// followWindow() runs at once; otherwise fresh content is fetched and followWindow() runs when
// that arrives.
void OVPicker::useRegionWindow(const WindowRow& row, const QRectF& rect, bool wholeWindow,
                               QScreen* screen) {
    const WindowID number = row.number.value_or(0);
    const ProcessID owner = row.ownerPID.value_or(0);
    std::optional<ShareableWindow> known =
        _list ? WindowWithID(number, _list->windows) : std::nullopt;
    // The number alone is not enough, since window numbers can be used again; the owning process
    // has to match as well.
    if (known && known->owningApplication && known->owningApplication->processID == owner) {
        followWindow(known, row, rect, wholeWindow, screen);
        return;
    }
    // Opened after the choice began: only fresh content knows it. The snapshot stays as it is.
    const quint64 generation = _generation;
    QPointer<OVPicker> self(this);
    // The screen may be disconnected during the fetch; the guarded pointer then yields null, and
    // the alert is placed by the mouse instead.
    QPointer<QScreen> on(screen);
    Shareable([self, generation, number, row, rect, wholeWindow, on](
                  std::optional<ShareableContent> content, MaybeError) {
        if (!self || self->_generation != generation) {
            return;
        }
        // The fetch's error is not looked at: without content there is no window, and
        // followWindow() reports it as closed.
        self->followWindow(content ? WindowWithID(number, content->windows) : std::nullopt, row,
                           rect, wholeWindow, on.data());
    });
}

// The last check and the building of a window-bound source, shared by the direct and the fetched
// path. A whole window gives the kind Window with a null crop, a part of it the kind Region with a
// crop.
void OVPicker::followWindow(const std::optional<ShareableWindow>& window, const WindowRow& row,
                            const QRectF& rect, bool wholeWindow, QScreen* screen) {
    const ProcessID owner = row.ownerPID.value_or(0);
    const std::optional<WindowRow> current =
        window ? WindowRecord(window->windowID, owner) : std::nullopt;
    // The window has to exist in the content, still belong to the process the user saw, pass the
    // selection test and have a live record; failing any of these, it is reported as closed.
    if (!window || !window->owningApplication || window->owningApplication->processID != owner ||
        !OVSelectableWindow(window) || !current) {
        failSelection(T(QStringLiteral("Source unavailable")),
                      T(QStringLiteral("Source window closed")), screen);
        return;
    }
    // The live bounds win over the content's frame, which may date from before a move or a resize.
    const QRectF bounds = current->bounds.value_or(window->frame);
    QRectF crop;
    if (!wholeWindow) {
        // The area was drawn against the bounds in `row`, while the source will use the current
        // size. When the two cannot be reconciled there is no crop, and the choice fails instead
        // of showing a different part of the window.
        const std::optional<QRectF> inside =
            FollowedCrop(rect, row.bounds.value_or(QRectF()), bounds.size());
        if (!inside) {
            failSelection(T(QStringLiteral("Source unavailable")),
                          T(QStringLiteral("Window size changed")), screen);
            return;
        }
        crop = *inside;
    }
    auto source = std::make_shared<OVSource>();
    source->setKind(wholeWindow ? OVSourceKind::Window : OVSourceKind::Region);
    source->setWindow(window);
    source->setSize(bounds.size());
    source->setCrop(crop);
    source->setName(wholeWindow ? WindowTitle(*window)
                                : QStringLiteral("%1 · %2").arg(T(QStringLiteral("Region")),
                                                                WindowTitle(*window)));
    finishWith(std::move(source));
}

void OVPicker::chooseGalleryItem(const SourceCardItem& item) {
    if (const auto* desktop = std::get_if<std::shared_ptr<OVSource>>(&item)) {
        chooseDesktop(*desktop);
    } else if (const auto* window = std::get_if<ShareableWindow>(&item)) {
        if (_platform.abilities().windowsThroughSystemDialog) {
            chooseWithSystemDialog();  // the backend lists the window but only the system shares it
        } else {
            chooseWindow(*window);
        }
    } else if (const auto* display = std::get_if<ShareableDisplay>(&item)) {
        chooseDisplay(*display);
    } else if (const auto* application = std::get_if<RunningApplication>(&item)) {
        chooseApplication(*application);
    } else if (std::holds_alternative<SystemChooserItem>(item)) {
        chooseWithSystemDialog();
    }
}

// Leaves the choice to the system's own dialog. The generation and `_list` are kept, because
// systemChoiceAnswered() matches a granted screen against the listed displays.
void OVPicker::chooseWithSystemDialog() {
    // The gallery stays above other windows: it goes before the system's dialog opens.
    if (OVSourceGallery* open = _gallery.data()) {
        _gallery.clear();
        open->close();
        open->deleteLater();
    }
    const quint64 generation = _generation;
    QPointer<OVPicker> self(this);
    _platform.capture().chooseWithSystemDialog(
        [self, generation](std::optional<SystemChoice> choice, MaybeError error) {
            // The answer goes through RunMain, and the check for a living, current picker sits
            // inside that step, so it is made right before the picker is used.
            RunMain([self, generation, choice = std::move(choice), error = std::move(error)] {
                if (self && self->_generation == generation) {
                    self->systemChoiceAnswered(choice, error);
                }
            });
        });
}

void OVPicker::systemChoiceAnswered(const std::optional<SystemChoice>& choice,
                                    const MaybeError& error) {
    // No choice ends in an alert whether or not an error came with it; the error's text is shown
    // if there is one.
    if (!choice) {
        const QString description = error ? error->localizedDescription : QString();
        failSelection(T(QStringLiteral("Source unavailable")),
                      description.isEmpty() ? T(QStringLiteral("No available windows or displays"))
                                            : description,
                      nullptr);
        return;
    }
    if (choice->kind == SystemChoice::Kind::Window) {
        finishWith(GrantedWindowSource(*choice));
        return;
    }
    // The grant is matched to a display by position and size. That display must also be connected
    // now, since the snapshot may list one that is gone.
    const std::optional<ShareableDisplay> display =
        _list ? DisplayForGrant(_list->displays, choice->position, choice->size) : std::nullopt;
    if (!display || !ScreenForID(display->displayID, _platform.windowServer().screens())) {
        failSelection(T(QStringLiteral("Source unavailable")),
                      T(QStringLiteral("The shared screen is none of the listed displays.")),
                      nullptr);
        return;
    }
    auto source = std::make_shared<OVSource>();
    source->setKind(OVSourceKind::Display);
    source->setDisplay(display);
    source->setName(title(*display));
    source->setSize(display->frame.size());
    // The float's stream shows the granted monitor again without asking.
    source->setRestoreToken(choice->restoreToken);
    finishWith(std::move(source));
}

void OVPicker::chooseDesktop(const std::shared_ptr<OVSource>& desktop) {
    if (!desktop) {
        return;
    }
    const std::optional<ShareableDisplay> display = desktop->display();
    // The Space is looked up again, as it may have been removed while the gallery was open. A
    // source of another kind, without a display or with a Space of 0 is turned down in the same
    // way.
    if (desktop->kind() == OVSourceKind::Desktop && display && desktop->space() != 0 &&
        OVDesktopExists(display->displayID, desktop->space())) {
        finishWith(desktop);
        return;
    }
    failSelection(T(QStringLiteral("Desktop unavailable")),
                  T(QStringLiteral("Cannot identify the selected Space.")), nullptr);
}

void OVPicker::chooseWindow(const ShareableWindow& window) {
    const ProcessID owner = window.owningApplication ? window.owningApplication->processID : 0;
    const std::optional<WindowRow> row = WindowRecord(window.windowID, owner);
    if (!row) {
        failSelection(T(QStringLiteral("Source unavailable")),
                      T(QStringLiteral("Source window closed")), nullptr);
        return;
    }
    auto source = std::make_shared<OVSource>();
    source->setKind(OVSourceKind::Window);
    source->setWindow(window);
    source->setName(title(window));
    // The live record's size is preferred; the snapshot's frame stands in when the record has no
    // bounds.
    source->setSize(row->bounds ? row->bounds->size() : window.frame.size());
    finishWith(std::move(source));
}

void OVPicker::chooseDisplay(const ShareableDisplay& display) {
    if (!ScreenForID(display.displayID, _platform.windowServer().screens())) {
        failSelection(T(QStringLiteral("Source unavailable")), T(QStringLiteral("Display")),
                      nullptr);
        return;
    }
    auto source = std::make_shared<OVSource>();
    source->setKind(OVSourceKind::Display);
    source->setDisplay(display);
    source->setName(title(display));
    source->setSize(display.frame.size());
    finishWith(std::move(source));
}

// Accepts the application if its process still runs the same program, and attaches the display
// where it is most visible. An application with no window on any listed display is still accepted,
// just without a display.
void OVPicker::chooseApplication(const RunningApplication& application) {
    const std::optional<WorkspaceApplication> running =
        _platform.workspace().runningApplication(application.processID);
    // The name is settled before the process is checked, because the failure alert shows it too.
    // It falls back from the listed name to the running one, then to the bundle identifier and
    // last to a general word.
    QString name = application.applicationName;
    if (name.isEmpty() && running) {
        name = running->localizedName;
    }
    if (name.isEmpty()) {
        name = application.bundleIdentifier;
    }
    if (name.isEmpty()) {
        name = T(QStringLiteral("Application"));
    }
    // A reused process id: the process now runs another program.
    const bool same = running && (application.bundleIdentifier.isEmpty() ||
                                  running->bundleIdentifier == application.bundleIdentifier);
    if (!same) {
        failSelection(T(QStringLiteral("Source unavailable")), name, nullptr);
        return;
    }

    // The display showing the largest part of any of the application's windows.
    std::optional<ShareableDisplay> best;
    double bestArea = 0;
    if (_list) {
        for (const ShareableWindow& window : _list->windows) {
            if (!OVSelectableWindow(window) ||
                window.owningApplication->processID != application.processID) {
                continue;
            }
            for (const ShareableDisplay& display : _list->displays) {
                const double area = IntersectionArea(window.frame, display.frame);
                // Single windows are compared, not sums per display. A window of 800 x 600 with
                // 500 of its width on one display and 300 on another scores 300000 against 180000,
                // so the first is taken. The strict comparison leaves `best` empty without overlap
                // and keeps the earlier display on a tie.
                if (area > bestArea) {
                    bestArea = area;
                    best = display;
                }
            }
        }
    }
    auto source = std::make_shared<OVSource>();
    source->setKind(OVSourceKind::Application);
    source->setApplication(application);
    source->setName(name);
    source->setDisplay(best);
    source->setSize(best ? best->frame.size() : kApplicationFallbackSize);
    finishWith(std::move(source));
}

// Takes the source by value, so it stays alive while cancel() drops the gallery and the content it
// came from.
void OVPicker::finishWith(std::shared_ptr<OVSource> source) {
    cancel();  // every window of the choice is gone before the float opens
    if (auto selected = _selected) {
        selected(std::move(source));
    }
}

QString OVPicker::title(const ShareableDisplay& display) const {
    const std::optional<ScreenInfo> screen =
        ScreenForID(display.displayID, _platform.windowServer().screens());
    // A display that has gone or has no name is called by the general word, so the title never
    // starts empty.
    QString name = screen ? screen->localizedName : QString();
    if (name.isEmpty()) {
        name = T(QStringLiteral("Display"));
    }
    return Format(QStringLiteral("%@ · %ld × %ld"), {name, display.width, display.height});
}

QString OVPicker::title(const ShareableWindow& window) const {
    return WindowTitle(window);
}

// Shows a modal alert and returns 1000 plus the index of the button that answered. It blocks in a
// nested event loop, during which the picker may be cancelled, restarted or destroyed, so callers
// have to compare the generation before going on. `choice` receives the row picked in the pop-up,
// if there is one.
int OVPicker::runAlert(const Alert& alert, QScreen* screen, int* choice) {
    auto box = std::make_unique<AlertBox>();
    box->setIcon(alert.question ? QMessageBox::NoIcon : QMessageBox::Warning);
    box->setText(alert.message);
    box->setInformativeText(alert.informativeText);
    // The box sizes itself to its shortest line and wraps the rest into a narrow column; the
    // texts get the width of the pop-up under them instead.
    for (QLabel* label : box->findChildren<QLabel*>()) {
        if (label->objectName() == QLatin1String("qt_msgbox_label") ||
            label->objectName() == QLatin1String("qt_msgbox_informativelabel")) {
            label->setMinimumWidth(kAlertTextWidth);
        }
    }
    box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    std::vector<QPushButton*> buttons;
    for (qsizetype i = 0; i < alert.buttons.size(); ++i) {
        const bool first = i == 0;
        // A lone button is not marked as the escape button. Three buttons get the accept, action
        // and reject roles in turn; a single one gets just accept.
        const bool escape = i > 0 && i == alert.buttons.size() - 1;
        buttons.push_back(box->addButton(alert.buttons.at(i), first    ? QMessageBox::AcceptRole
                                                              : escape ? QMessageBox::RejectRole
                                                                       : QMessageBox::ActionRole));
    }
    if (!buttons.empty()) {
        box->setDefaultButton(buttons.front());  // Return
    }
    if (buttons.size() > 1) {
        box->setEscapeButton(buttons.back());
    }
    // The list may be shorter than the buttons, and those beyond its end stay enabled.
    for (qsizetype i = 0; i < alert.enabled.size() && i < qsizetype(buttons.size()); ++i) {
        buttons[size_t(i)]->setEnabled(alert.enabled.at(i));
    }
    QPointer<QComboBox> choices;
    if (!alert.choices.isEmpty()) {
        choices = new QComboBox(box.get());
        choices->setObjectName(QStringLiteral("region-window-choice"));
        choices->setAccessibleName(T(QStringLiteral("Window")));
        choices->addItems(alert.choices);
        choices->setCurrentIndex(std::clamp(alert.choice, 0, int(alert.choices.size()) - 1));
        choices->setFixedSize(kAlertTextWidth, 26);
        // Under the texts, above the buttons.
        if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
            auto* buttonBox = box->findChild<QDialogButtonBox*>();
            const int row = grid->rowCount();
            if (buttonBox != nullptr) {
                // The button box is taken out and put back one row lower, which frees the row
                // between the texts and the buttons for the pop-up.
                grid->removeWidget(buttonBox);
                grid->addWidget(choices, row, 1);
                grid->addWidget(buttonBox, row + 1, 0, 1, grid->columnCount());
            } else {
                grid->addWidget(choices, row, 1);
            }
        }
    }
    // The layout has to take in the pop-up and the wider labels first, or the size used for
    // centring would be too small.
    box->layout()->activate();
    box->adjustSize();
    PlaceOnScreen(*box, screen);
    // winId() creates the native window before it is shown, so the setting is in place when the
    // box appears.
    _platform.panels().setOnAllDesktops(WindowID(box->winId()), true);
    _confirmationWindow = box.get();

    // Once shown, its final size is known: place it again and bring it forward.
    QPointer<OVPicker> self(this);
    QPointer<QMessageBox> shown(box.get());
    QPushButton* first = buttons.empty() ? nullptr : buttons.front();
    // Runs in the first turn of the loop that exec() starts. With the box as context it is dropped
    // if the box is destroyed, and the tests skip it when the alert was cancelled or another modal
    // window is on top.
    QTimer::singleShot(0, box.get(), [self, shown, screen, first] {
        if (!self || !shown || self->_confirmationWindow != shown ||
            QApplication::activeModalWidget() != shown) {
            return;
        }
        PlaceOnScreen(*shown, screen);
        shown->raise();
        shown->activateWindow();
        if (first != nullptr) {
            first->setFocus();
        }
    });

    box->exec();

    const auto clicked = std::find(buttons.begin(), buttons.end(), box->clickedButton());
    int index = 0;
    if (clicked != buttons.end()) {
        index = int(clicked - buttons.begin());
    } else if (buttons.size() > 1) {
        // With a single button the index stays 0, so closing the window counts as pressing it.
        index = int(buttons.size()) - 1;  // closed without a button: the escape button's answer
    }
    // The picker may be gone by now, hence the test of `self` first. The member is left alone if
    // cancel() has cleared it or it already points to a newer alert.
    if (self && _confirmationWindow == box.get()) {
        _confirmationWindow.clear();
    }
    if (choice != nullptr && choices) {
        *choice = choices->currentIndex();
    }
    return kFirstButtonResponse + index;
}

// Shows a one-button alert and then ends the choice as cancelled. If the choice was cancelled or
// replaced while the alert was open, nothing more happens, so a newer choice is not aborted by an
// old message.
void OVPicker::failSelection(const QString& message, const QString& informativeText,
                             QScreen* screen) {
    const quint64 generation = _generation;
    QPointer<OVPicker> self(this);
    runAlert({message, informativeText, {T(QStringLiteral("OK"))}, {}, {}}, screen);
    if (self && _generation == generation) {
        abortSelection();
    }
}
