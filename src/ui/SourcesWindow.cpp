/*
 * Shows the displays and windows that can be captured in a tree and reports the one activated as a
 * text id. refresh() asks the platform for the list, and the answer comes back through a callback
 * that passes to RunMain before any widget is touched. A counter drops answers that a newer
 * refresh has overtaken. The constructor does not load anything, so the tree stays empty until
 * refresh() is called.
 */
#include "ui/SourcesWindow.h"

#include "app/Localization.h"
#include "app/RunMain.h"
#include "app/SharedHelpers.h"
#include "platform/Platform.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

SourcesWindow::SourcesWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Overpane"));
    setObjectName(QStringLiteral("library-window"));
    resize(780, 520);

    QMenu* app = menuBar()->addMenu(QStringLiteral("Overpane"));
    QAction* refreshAction = app->addAction(T(QStringLiteral("Refresh")));
    refreshAction->setShortcut(QKeySequence::Refresh);
    connect(refreshAction, &QAction::triggered, this, &SourcesWindow::refresh);
    app->addSeparator();
    QAction* quit = app->addAction(T(QStringLiteral("Quit Overpane")));
    quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    connect(quit, &QAction::triggered, qApp, &QApplication::quit);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    _tree = new QTreeWidget(central);
    _tree->setHeaderLabels({T(QStringLiteral("Source")), T(QStringLiteral("Application")),
                            QStringLiteral("PID"), T(QStringLiteral("Bounds"))});
    _tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    // The two group rows carry no id, so activating them yields an empty string and is ignored.
    // The same happens while no sourceChosen closure is set.
    connect(_tree, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
        const QString source = item->data(0, Qt::UserRole).toString();
        if (!source.isEmpty() && sourceChosen) {
            sourceChosen(source);
        }
    });
    _status = new QLabel(central);
    auto* refreshButton = new QPushButton(T(QStringLiteral("Refresh")), central);
    connect(refreshButton, &QPushButton::clicked, this, &SourcesWindow::refresh);
    layout->addWidget(_tree);
    layout->addWidget(_status);
    layout->addWidget(refreshButton, 0, Qt::AlignRight);
    setCentralWidget(central);
}

void SourcesWindow::refresh() {
    // Each request takes the next number. If a second refresh raises it to 2 while the first is
    // pending, the first answer still carries 1 and is dropped, even if it arrives last.
    const quint64 generation = ++_generation;
    _status->setText(T(QStringLiteral("Reading the screen…")));
    // The window can be destroyed before the answer arrives; the guarded pointer is then null.
    QPointer<SourcesWindow> self(this);
    CurrentPlatform().capture().getShareableContent(
        false, false,
        [self, generation](std::optional<ShareableContent> content, MaybeError error) {
            // Qt widgets may only be used on the GUI thread, so the result is moved into a closure
            // and handled there.
            RunMain([self, generation, content = std::move(content), error = std::move(error)] {
                if (!self || self->_generation != generation) {
                    return;  // closed, or a newer refresh is on its way
                }
                // A failed read changes only the status line; the tree keeps its previous entries.
                if (!content) {
                    self->_status->setText(
                        error ? error->localizedDescription
                              : T(QStringLiteral("The window list could not be read.")));
                    return;
                }
                self->fill(*content);
            });
        });
}

void SourcesWindow::fill(const ShareableContent& content) {
    // Deletes the old items with their ids, so nothing may keep a pointer to an item across a
    // refresh.
    _tree->clear();
    auto bounds = [](const QRectF& r) {
        return QStringLiteral("%1, %2, %3 × %4")
            .arg(r.x())
            .arg(r.y())
            .arg(r.width())
            .arg(r.height());
    };
    auto* displays = new QTreeWidgetItem(_tree, {KindTitle(3)});
    for (const ShareableDisplay& d : content.displays) {
        auto* item = new QTreeWidgetItem(
            displays, {QStringLiteral("%1 %2").arg(KindTitle(3)).arg(d.displayID), QString(),
                       QString(), bounds(d.frame)});
        // The id that sourceChosen receives: display 5 gives "display:5", and windows use the
        // prefix "window:" in the same way.
        item->setData(0, Qt::UserRole, QStringLiteral("display:%1").arg(d.displayID));
    }
    auto* windows = new QTreeWidgetItem(_tree, {KindTitle(0)});
    for (const ShareableWindow& w : content.windows) {
        const auto& app = w.owningApplication;
        // A window without an owning application leaves the application and PID columns blank.
        auto* item = new QTreeWidgetItem(
            windows, {WindowTitle(w), app ? app->applicationName : QString(),
                      app ? QString::number(app->processID) : QString(), bounds(w.frame)});
        item->setData(0, Qt::UserRole, QStringLiteral("window:%1").arg(w.windowID));
    }
    // Runs after the rows are added, since new groups start collapsed.
    _tree->expandAll();
    _status->setText(T(QStringLiteral("%1 windows, %2 displays"))
                         .arg(content.windows.size())
                         .arg(content.displays.size()));
}

// Shares the label with refresh(), so the text lasts until the next refresh replaces it. The tree
// is left alone.
void SourcesWindow::showError(const QString& text) {
    _status->setText(text);
}
