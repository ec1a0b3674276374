#pragma once

#include "platform/ShareableContent.h"

#include <QAbstractButton>

#include <optional>

/// One application chip of the gallery's filter strip: the button's image above its title,
/// highlighted while active or pressed.
class OVGalleryFilter : public QAbstractButton {
    Q_OBJECT
  public:
    /// An inactive chip; the gallery sets the title, image and application.
    explicit OVGalleryFilter(QWidget* parent = nullptr);

    std::optional<RunningApplication> application;  ///< none for "All applications"

    /// Whether the chip is the selected filter.
    bool active() const { return _active; }
    /// Selects or deselects the chip and redraws.
    void setActive(bool active);

    /// A chip of the strip's usual size.
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

  private:
    bool _active = false;
    bool _focusRing = false;  ///< the focus came from the keyboard, so it shows
};
