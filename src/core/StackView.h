#pragma once

#include <QBoxLayout>
#include <QWidget>

/// A row or column of views packed at its start: a row centres its views vertically, a column
/// aligns them to the leading edge.
class StackView : public QWidget {
    Q_OBJECT
  public:
    /// An empty stack with that spacing between its views.
    StackView(bool horizontal, int spacing, QWidget* parent = nullptr);

    /// True for a row.
    bool isHorizontal() const { return _horizontal; }
    /// Appends a view with the stack's alignment.
    void addArrangedSubview(QWidget* view);
    /// The stack's layout; its last item is the stretch that packs the views at the start.
    QBoxLayout* boxLayout() const { return _layout; }

  private:
    bool _horizontal;
    QBoxLayout* _layout;
};
