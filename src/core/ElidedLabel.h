#pragma once

#include <QLabel>

/// A plain-text label that shows as much of its text as fits, cut at the tail with an ellipsis.
class ElidedLabel : public QLabel {
    Q_OBJECT
  public:
    /// A label of that text.
    explicit ElidedLabel(const QString& text = QString(), QWidget* parent = nullptr);

    /// The whole text, whatever is shown.
    QString fullText() const { return _fullText; }
    /// Replaces the text.
    void setFullText(const QString& text);

    /// The size the whole text needs.
    QSize sizeHint() const override;
    /// Narrow enough to be cut down to an ellipsis.
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void updateShownText();

    QString _fullText;
};
