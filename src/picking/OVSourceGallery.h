#pragma once

#include "picking/GalleryPreviewScheduler.h"
#include "picking/OVSourceCardButton.h"
#include "platform/Platform.h"
#include "platform/ShareableContent.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class ElidedLabel;
class GalleryPanel;
class OVGalleryFilter;
class OVGalleryGrid;
class OVSource;
class Platform;
class QFrame;
class QPushButton;
class QScrollArea;
class QTimer;
class QWidget;

/// Starts a preview of a desktop source at about that size in points; `done` runs once on the
/// main thread with the image, or a null image when none could be made. Returns what stops it.
using GalleryDesktopPreviewMaker = std::function<std::function<void()>(
    const std::shared_ptr<OVSource>& source, const QSizeF& size, std::function<void(QImage)> done)>;

/// The window in which the user picks a desktop, a display, a window or a whole application,
/// each shown as a card with a preview, of what the backend can capture, or hands the choice to
/// the system's chooser; owns its window and closes it when asked.
class OVSourceGallery : public QObject {
    Q_OBJECT
  public:
    /// Builds the window and all cards from a snapshot and the desktop sources; hidden.
    OVSourceGallery(Platform& platform, ShareableContent content,
                    std::vector<std::shared_ptr<OVSource>> desktops, QObject* parent = nullptr);
    ~OVSourceGallery() override;

    /// Shows the window in front and starts refreshing previews.
    void showWindow();
    /// Stops refreshing, drops the previews and closes the window (unless it is closing itself).
    void close();
    /// All cards: desktop and display cards, then window cards, then application cards.
    const QList<OVSourceCardButton*>& cards() const { return _cards; }
    /// The gallery's top-level window.
    QWidget* window() const;

    std::function<void(const SourceCardItem&)> selected;  ///< the user confirmed a card
    std::function<void()> region;                         ///< the user asked for a region
    std::function<void()> cancelled;                      ///< the user cancelled

    /// Plugs in what makes desktop previews; without one, desktop cards keep their placeholder.
    void setDesktopPreviewMaker(GalleryDesktopPreviewMaker maker);

    /// The application chips: "All applications" first, then one per application card.
    const QList<OVGalleryFilter*>& filters() const { return _filters; }
    /// The grid under "Window previews".
    OVGalleryGrid* results() const { return _results; }
    /// The strip of desktop and display cards.
    OVGalleryGrid* targets() const { return _targets; }
    /// The scroll view around the window grid.
    QScrollArea* windowScroll() const { return _windowScroll; }
    /// The label with the number of window cards shown.
    ElidedLabel* countLabel() const { return _count; }
    /// The label with the active chip's title.
    ElidedLabel* scopeLabel() const { return _scope; }
    /// The selection summary in the bottom bar.
    ElidedLabel* summaryLabel() const { return _summary; }
    /// The "Select" button.
    QPushButton* selectButton() const { return _create; }
    /// The "Cancel" button.
    QPushButton* cancelButton() const { return _cancel; }
    /// The "Select a region…" button (hidden where the backend captures no regions).
    QPushButton* regionButton() const { return _regionButton; }
    /// The chosen card, if any.
    OVSourceCardButton* choice() const { return _choice.data(); }
    /// True while shown and not closed.
    bool presented() const { return _presented; }
    /// The cached preview image of a key (null when none).
    QImage previewImage(const QString& key) { return _previews.image(key); }
    /// The preview book-keeping: captures in flight, request times, cached images.
    const GalleryPreviewScheduler& previews() const { return _previews; }

    /// Shows the windows of the chip's application (or all windows) under "Window previews".
    void filterWindows(OVGalleryFilter* chip);
    /// Makes the card the choice and enables "Select".
    void selectCard(OVSourceCardButton* card);
    /// Hands cached images to visible cards, drops those of hidden ones and starts captures.
    void refreshPreviews();

  private:
    std::vector<ShareableWindow> orderedWindows();
    OVSourceCardButton* card(const SourceCardItem& item, std::optional<ShareableWindow> window,
                             std::optional<ShareableDisplay> display, const QString& name,
                             const QIcon& icon, QWidget* parent);
    OVSourceCardButton* applicationCard(const ShareableWindow& window);
    OVGalleryFilter* filterForProgram(OVSourceCardButton* program);
    QScrollArea* scroll(QWidget* content, bool horizontal, const QString& identifier);
    void buildWindow();
    void placeWindow();
    void arrange();
    void updateTabStops();
    void moveChoice(int key);
    void moveFilter(int step);
    bool eventFilter(QObject* watched, QEvent* event) override;
    void confirmSelection();
    void selectRegion();
    void cancelSelection();
    void windowWillClose();
    bool cardIsVisible(OVSourceCardButton* card) const;
    bool startPreview(double now);
    void startCapture(OVSourceCardButton* card);
    void startDesktopPreview(OVSourceCardButton* card);
    void captureFinished(const QString& key, const QImage& image, std::int64_t cost);
    void desktopPreviewFinished(const QString& key, const QImage& image);

    Platform& _platform;
    ShareableContent _content;
    std::vector<std::shared_ptr<OVSource>> _desktops;
    PlatformAbilities _abilities;
    std::vector<RunningApplication> _ownApps;
    std::vector<RunningApplication> _otherApps;

    GalleryPanel* _panel = nullptr;
    OVGalleryGrid* _targets = nullptr;
    OVGalleryGrid* _results = nullptr;
    QWidget* _filterStrip = nullptr;
    QScrollArea* _targetScroll = nullptr;
    QScrollArea* _filterScroll = nullptr;
    QScrollArea* _windowScroll = nullptr;
    ElidedLabel* _targetHeading = nullptr;
    ElidedLabel* _appHeading = nullptr;
    ElidedLabel* _windowHeading = nullptr;
    ElidedLabel* _count = nullptr;
    ElidedLabel* _scope = nullptr;
    ElidedLabel* _summary = nullptr;
    QList<QFrame*> _dividers;
    QPushButton* _regionButton = nullptr;
    QPushButton* _cancel = nullptr;
    QPushButton* _create = nullptr;
    QTimer* _refresh = nullptr;

    QList<OVSourceCardButton*> _cards;
    QList<OVSourceCardButton*> _targetCards;
    QList<OVSourceCardButton*> _windowCards;
    QList<OVSourceCardButton*> _programCards;
    QHash<OVSourceCardButton*, std::shared_ptr<OVSource>> _desktopCards;
    QList<OVGalleryFilter*> _filters;
    QPointer<OVSourceCardButton> _choice;

    GalleryDesktopPreviewMaker _desktopPreviewMaker;
    QHash<QString, std::function<void()>> _desktopJobs;  ///< key -> stops the preview
    GalleryPreviewScheduler _previews;
    quint64 _session = 0;  ///< counts showings, so answers of an earlier one are ignored
    bool _presented = false;
    bool _closing = false;
    bool _arranging = false;
};
