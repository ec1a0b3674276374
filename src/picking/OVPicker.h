#pragma once

#include "core/OVSource.h"
#include "picking/OVSourceCardButton.h"
#include "picking/OVSourceGallery.h"
#include "picking/RegionPanel.h"
#include "picking/RegionSelection.h"
#include "platform/CaptureService.h"
#include "platform/PlatformError.h"
#include "platform/ShareableContent.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class Platform;
class QScreen;

/// The one object through which the user chooses a source: fetches a fresh snapshot, handles a
/// missing capture permission, runs the gallery (or the region overlay) and ends every choice in
/// exactly one outcome: `selected`, `cancelled`, `permissionSettings`, or silently on `cancel`.
class OVPicker : public QObject {
    Q_OBJECT
  public:
    /// An idle picker on that platform.
    explicit OVPicker(Platform& platform, QObject* parent = nullptr);
    ~OVPicker() override;

    /// Starts choosing a source of that kind (0 Window: the gallery; 2 Region: the overlay).
    void choose(qint64 kind);
    /// Silently ends whatever choice is running; late answers of it are ignored.
    void cancel();
    /// `cancel`, then the `cancelled` callback.
    void abortSelection();
    /// Set while a choice that began without capture permission waits for its answer.
    bool awaitingScreenPermission() const { return _awaitingScreenPermission; }

    /// Opens a float for the chosen source.
    void setSelected(std::function<void(std::shared_ptr<OVSource>)> selected);
    /// Runs when the user cancelled (brings the main window back when it was showing).
    void setCancelled(std::function<void()> cancelled);
    /// Hands the user over to the capture-permission settings; true when they must be opened.
    void setPermissionSettings(std::function<void(bool)> permissionSettings);

    /// The open gallery, if any.
    OVSourceGallery* gallery() const { return _gallery.data(); }
    /// The window of the alert running now, if any.
    QMessageBox* confirmationWindow() const { return _confirmationWindow.data(); }
    /// The region overlays while a region is being selected, one per screen.
    QList<RegionPanel*> overlays() const;

    /// Turns a confirmed overlay selection into a source through the attach dialog: a
    /// rectangle (global), its display, the window, the desktop in front, whether the whole
    /// window was confirmed, the window's owner and the windows under a region.
    void finishRegion(const QRectF& rect, DisplayID display, WindowID window, SpaceID space,
                      bool wholeWindow, ProcessID owner,
                      std::optional<std::vector<WindowRow>> rows);

  private:
    /// What an alert says and offers; the first button is the default, the last the escape one.
    struct Alert {
        QString message;
        QString informativeText;
        QStringList buttons;
        QList<bool> enabled;    ///< per button; missing entries are enabled
        QStringList choices;    ///< a pop-up of choices under the texts when not empty
        int choice = 0;         ///< the choice selected at first
        bool question = false;  ///< asks the user to choose rather than warns: no warning sign
    };

    void beginChoosing(qint64 kind);
    void handleContent(std::optional<ShareableContent> content, MaybeError error);
    void askForPermission(const PlatformError& error);
    void dispatchByKind();
    void showGallery();
    void region();
    void chooseGalleryItem(const SourceCardItem& item);
    void chooseDesktop(const std::shared_ptr<OVSource>& desktop);
    void chooseWindow(const ShareableWindow& window);
    void chooseDisplay(const ShareableDisplay& display);
    void chooseApplication(const RunningApplication& application);
    void chooseWithSystemDialog();
    void systemChoiceAnswered(const std::optional<SystemChoice>& choice, const MaybeError& error);
    void finishWith(std::shared_ptr<OVSource> source);
    QString title(const ShareableDisplay& display) const;
    QString title(const ShareableWindow& window) const;
    int runAlert(const Alert& alert, QScreen* screen, int* choice = nullptr);
    void useRegionWindow(const WindowRow& row, const QRectF& rect, bool wholeWindow,
                         QScreen* screen);
    void followWindow(const std::optional<ShareableWindow>& window, const WindowRow& row,
                      const QRectF& rect, bool wholeWindow, QScreen* screen);
    void dropOverlays();
    void failSelection(const QString& message, const QString& informativeText, QScreen* screen);

    Platform& _platform;
    quint64 _generation = 0;
    qint64 _kind = 0;
    bool _awaitingScreenPermission = false;
    bool _finishing = false;
    std::optional<ShareableContent> _list;
    QPointer<OVSourceGallery> _gallery;
    QPointer<QMessageBox> _confirmationWindow;
    QList<QPointer<RegionPanel>> _overlays;
    std::shared_ptr<RegionSelection> _selection;
    std::optional<int> _screensObservation;  // while overlays cover the screens
    std::optional<QVariantMap> _attachmentSeed;
    std::function<void(std::shared_ptr<OVSource>)> _selected;
    std::function<void()> _cancelled;
    std::function<void(bool)> _permissionSettings;
};
