#pragma once

#include <QAbstractButton>
#include <QString>

#include <optional>

/// A large creation card of the home view: the kind's icon, title, description and shortcut.
class OVSourceCard : public QAbstractButton {
    Q_OBJECT
  public:
    /// A card for that source kind.
    explicit OVSourceCard(qint64 kind, QWidget* parent = nullptr);

    /// The source kind the card starts.
    qint64 kind() const { return _kind; }
    /// The shortcut text shown at the bottom right; none shows nothing.
    const std::optional<QString>& shortcut() const { return _shortcut; }
    /// Replaces the shortcut text and redraws.
    void setShortcut(std::optional<QString> shortcut);

    /// 96 points high.
    QSize sizeHint() const override { return QSize(200, 96); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    qint64 _kind;
    std::optional<QString> _shortcut;
};
