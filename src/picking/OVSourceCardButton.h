#pragma once

#include "platform/ShareableContent.h"

#include <QAbstractButton>
#include <QIcon>
#include <QImage>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

class OVSource;

/// The card that hands the choice to the system's own chooser.
struct SystemChooserItem {
    bool operator==(const SystemChooserItem&) const = default;
};

/// What a gallery card stands for: a desktop source, a window, a display, a whole application,
/// or the system's chooser.
using SourceCardItem = std::variant<std::monostate, std::shared_ptr<OVSource>, ShareableWindow,
                                    ShareableDisplay, RunningApplication, SystemChooserItem>;

/// One selectable gallery card: a preview image above a footer with an icon, a title (the
/// button's text) and a subtitle. The gallery configures it; the card draws and tracks the mouse.
class OVSourceCardButton : public QAbstractButton {
    Q_OBJECT
  public:
    /// An empty card; the gallery fills in the fields below.
    explicit OVSourceCardButton(QWidget* parent = nullptr);

    SourceCardItem item;                             ///< what choosing the card picks
    std::optional<ShareableWindow> previewWindow;    ///< window to preview (window and app cards)
    std::optional<ShareableDisplay> previewDisplay;  ///< display to preview (display cards)
    QString previewKey;                              ///< key of the preview in the gallery's cache
    std::function<void()> confirm;                   ///< called on a double-click or Space

    /// Whether the card is the gallery's choice.
    bool chosen() const { return _chosen; }
    /// Marks the card as the gallery's choice, or not, and redraws.
    void setChosen(bool chosen);
    /// Whether the mouse is over the card.
    bool hovering() const { return _hovering; }
    /// The second footer line; may be empty.
    QString subtitle() const { return _subtitle; }
    /// Replaces the second footer line and redraws.
    void setSubtitle(const QString& subtitle);
    /// The current preview image (null when there is none).
    QImage preview() const { return _preview; }
    /// Replaces the preview image and redraws; a null image drops it.
    void setPreview(const QImage& preview);
    /// The icon at the left of the footer text (null when there is none).
    QIcon appIcon() const { return _appIcon; }
    /// Replaces the footer icon and redraws.
    void setAppIcon(const QIcon& icon);

    /// A card of the gallery's usual proportions.
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

  private:
    void setHovering(bool hovering);
    void chooseAndConfirm();

    bool _chosen = false;
    bool _hovering = false;
    bool _focusRing = false;  ///< the focus came from the keyboard, so it shows
    QString _subtitle;
    QImage _preview;
    QIcon _appIcon;
};
