#include "ui/MainWindow.h"

#include "core/Localization.h"
#include "core/RegisteredDefaults.h"
#include "core/UserDefaults.h"
#include "core/ViewFactories.h"
#include "platform/BuildInfo.h"
#include "ui/HomeText.h"
#include "ui/OVColor.h"
#include "ui/OVFlippedView.h"
#include "ui/PreferenceRow.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <array>

namespace {

struct PageEntry {
    const char* title;
    const char* symbol;
    const char* identifier;
};

constexpr std::array<PageEntry, 6> kPages = {{
    {"My floats", "pip", ""},
    {"Preferences", "gearshape", ""},
    {"Shortcuts", "keyboard", "nav-shortcuts"},
    {"Experimental", "flask", "nav-experimental"},
    {"About", "info.circle", "nav-about"},
    {"User guide", "sparkle", ""},
}};

const QString kFrameName = QStringLiteral("Workspace");
constexpr QSize kContentSize(1020, 720);
constexpr QSize kMinimumContentSize(780, 615);

// Lets every title go through the tables' scan: the page titles are looked up by name.
QString LocalizedPageTitle(qint64 page) {
    switch (page) {
        case 0:
            return T(QStringLiteral("My floats"));
        case 1:
            return T(QStringLiteral("Preferences"));
        case 2:
            return T(QStringLiteral("Shortcuts"));
        case 3:
            return T(QStringLiteral("Experimental"));
        case 5:
            return T(QStringLiteral("User guide"));
        default:
            return T(QStringLiteral("About"));
    }
}

/// The window's content view: paints the window background and reports its resizes.
class ContentView : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.fillRect(rect(), OVColor(0xFFFFFF, 0x1C1F24).resolved(this));
    }
};

/// The sidebar: a quieter surface than the document beside it.
class SidebarView : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.fillRect(rect(), OVColor(0xF1F3F6, 0x202328).resolved(this));
    }
};

// A fixed-size empty view for the brand row.
QWidget* Spacer(int width, int height) {
    auto* spacer = new QWidget;
    spacer->setFixedSize(width, height);
    return spacer;
}

// Shows the views a stack on screen was given, so they count in its size at once (a layout
// would show them only at the next turn of the event loop).
void ShowNew(StackView* stack) {
    if (!stack->isVisible()) {
        return;
    }
    QBoxLayout* layout = stack->boxLayout();
    for (int i = 0; i < layout->count(); ++i) {
        QWidget* view = layout->itemAt(i)->widget();
        if (view != nullptr && !view->testAttribute(Qt::WA_WState_ExplicitShowHide)) {
            view->show();
        }
    }
}

}  // namespace

QString PageTitle(qint64 page) {
    return LocalizedPageTitle(ShownPage(page));
}

QString PageSymbol(qint64 page) {
    return QString::fromLatin1(kPages[std::size_t(ShownPage(page))].symbol);
}

qint64 ShownPage(qint64 page) {
    return page >= 0 && page < qint64(kPages.size()) ? page : 4;
}

const std::vector<qint64>& SidebarPageOrder() {
    static const std::vector<qint64> order = {0, 2, 5, 3, 1, 4};
    return order;
}

MainWindow::MainWindow(UserDefaults& defaults, QWidget* parent)
    : QMainWindow(parent), _defaults(defaults) {
    setObjectName(QStringLiteral("library-window"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    buildFrame();
    _saveFrame = new QTimer(this);
    _saveFrame->setSingleShot(true);
    _saveFrame->setInterval(400);
    connect(_saveFrame, &QTimer::timeout, this, [this] { saveFrame(); });
    resize(kContentSize);
}

MainWindow::~MainWindow() {
    if (_saveFrame->isActive()) {
        saveFrame();
    }
}

void MainWindow::buildFrame() {
    _view = new ContentView(this);
    _view->setMinimumSize(kMinimumContentSize);
    _view->installEventFilter(this);
    setCentralWidget(_view);

    _sidebar = new SidebarView(_view);
    _nav = Stack(false, 5, _sidebar);

    _scroll = new QScrollArea(_view);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(false);
    _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    _scroll->viewport()->setAutoFillBackground(false);
    _scroll->setAutoFillBackground(false);
    _scroll->viewport()->installEventFilter(this);

    _heading = Label(QString(), true, 16, _view);
    _newButton = MakeActionButton(QString(), QStringLiteral("chevron.down"), _view);
    _newButton->setObjectName(QStringLiteral("new-float"));
    _newButton->setLayoutDirection(Qt::RightToLeft);  // the chevron follows the title
    connect(_newButton, &QPushButton::clicked, this, [this] {
        if (_hooks.newFloat) {
            _hooks.newFloat(_newButton);
        }
    });
    _footer = Label(QString(), false, 11, _view);
    _sidebarButton = new QToolButton(_view);
    _sidebarButton->setAutoRaise(true);
    _sidebarButton->setIcon(Symbol(QStringLiteral("sidebar.left")));
    connect(_sidebarButton, &QToolButton::clicked, this, [this] { toggleSidebar(); });
    _resident = Label(QString(), true, 11, _sidebar);
    _version = Label(QStringLiteral("v") + QStringLiteral(OVPANE_VERSION), false, 10, _sidebar);
    applyColours();
}

void MainWindow::restoreFrame() {
    // Stored: the window's position and the size of its content, without the menu bar.
    const int menuHeight = menuBar()->sizeHint().height();
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens()) {
        // The stored size leaves out the menu bar, which must fit on the screen too.
        screens.append(screen->availableGeometry().adjusted(0, 0, 0, -menuHeight));
    }
    QSize content = kContentSize;
    if (const auto stored = SettingWindowFrame(_defaults, kFrameName, screens)) {
        content = stored->size().expandedTo(kMinimumContentSize);
    }
    const QSize size = content + QSize(0, menuHeight);
    resize(size);
    // The saved size is kept; the window opens centred.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size);
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    _saveFrame->stop();
}

void MainWindow::saveFrame() {
    const QRect frame = normalGeometry();
    _defaults.setObject(kWindowFramePrefix + kFrameName,
                        QVariantList{frame.x(), frame.y(), _view->width(), _view->height()});
}

void MainWindow::showEvent(QShowEvent* event) {
    // Restored at the first show, when the menu bar has its menus and so its height.
    if (!_frameRestored) {
        _frameRestored = true;
        restoreFrame();
    }
    QMainWindow::showEvent(event);
}

void MainWindow::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    if (_frameRestored) {
        _saveFrame->stop();
        saveFrame();
    }
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    if (isVisible()) {
        _saveFrame->start();
    }
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (isVisible()) {
        _saveFrame->start();
    }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        if (watched == _view) {
            layoutFrame();
            fitDocument();
        } else if (watched == _scroll->viewport()) {
            fitDocument();  // a scroller came or went
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        applyColours();
        redraw();
    }
}

void MainWindow::applyColours() {
    const QPalette& palette = QApplication::palette();
    TintText(_footer, SecondaryLabelColor(palette));
    TintText(_resident, SecondaryLabelColor(palette));
    TintText(_version, TertiaryLabelColor(palette));
    TintText(_newButton, AccentColor(palette));
}

void MainWindow::layoutFrame() {
    MainWindowParts parts;
    parts.heading = _heading->sizeHint();
    parts.newButton = _newButton->sizeHint();
    parts.footer = _footer->sizeHint();
    parts.sidebarButton = _sidebarButton->sizeHint();
    parts.resident = _resident->sizeHint();
    parts.version = _version->sizeHint();
    // The page buttons are 178 wide; the brand row may use the sidebar's width beside them.
    parts.nav = QSize(std::clamp(_nav->sizeHint().width(), 178, kSidebarWidth - 20),
                      _nav->sizeHint().height());
    const MainWindowFrames frames = MainWindowGeometry(_view->size(), _sidebarWidth, parts);
    _sidebar->setGeometry(frames.sidebar);
    _nav->setGeometry(frames.nav);
    _scroll->setGeometry(frames.scroll);
    // The heading ends before the buttons at its right.
    QRect heading = frames.heading;
    heading.setRight(std::min(heading.right(), frames.newButton.left() - 12));
    _heading->setGeometry(heading);
    _newButton->setGeometry(frames.newButton);
    _footer->setGeometry(frames.footer);
    _sidebarButton->setGeometry(frames.sidebarButton);
    QRect resident = frames.resident;
    resident.setRight(std::min(resident.right(), frames.version.left() - 8));
    _resident->setGeometry(resident);
    _version->setGeometry(frames.version);
    _sidebarButton->raise();
}

QPushButton* MainWindow::pageButton(qint64 page) {
    auto* button = MakeActionButton(PageTitle(page), PageSymbol(page));
    button->setFlat(true);
    button->setFixedSize(178, 38);
    button->setProperty("tag", page);
    button->setCursor(Qt::PointingHandCursor);
    const PageEntry& entry = kPages[std::size_t(page)];
    if (*entry.identifier != '\0') {
        button->setObjectName(QString::fromLatin1(entry.identifier));
    }
    QColor selected = AccentColor(QApplication::palette());
    selected.setAlphaF(0.19f);
    const QString background =
        page == ShownPage(_page) ? selected.name(QColor::HexArgb) : QStringLiteral("transparent");
    button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding-left: 10px; "
                                         "border: none; border-radius: 7px; "
                                         "background-color: %1; }")
                              .arg(background));
    // A long title in some languages ends in an ellipsis inside the fixed button, whole in its
    // tool tip, rather than running out of the sidebar.
    const QString title = PageTitle(page);
    const int room = button->width() - 10 - button->iconSize().width() - 14;
    const QString shown = button->fontMetrics().elidedText(title, Qt::ElideRight, room);
    if (shown != title) {
        button->setText(shown);
        button->setToolTip(title);
    }
    connect(button, &QPushButton::clicked, this, [this, page] { openPage(page); });
    return button;
}

void MainWindow::buildNav() {
    // Rebuilt only when its page, language or colours change: every new button restyled with its
    // own palette leaves new bevel images in the style's pixmap cache.
    QStringList look{QString::number(ShownPage(_page)),
                     QString::number(QApplication::palette().cacheKey()),
                     T(QStringLiteral("Workspace"))};
    for (qint64 page : SidebarPageOrder()) {
        look << PageTitle(page);
    }
    const QString key = look.join(QChar(0));
    if (key == _navLook) {
        return;
    }
    _navLook = key;
    // A page button may be running its own click: old views go at the next turn of the loop.
    while (QLayoutItem* item = _nav->boxLayout()->takeAt(0)) {
        if (QWidget* view = item->widget()) {
            view->hide();
            view->deleteLater();
        }
        delete item;
    }
    _nav->boxLayout()->addStretch(1);

    // No room is kept for window buttons: on X11 they live in the window manager's frame.
    StackView* brand = Stack(true, 9);
    auto* mark = new QLabel;
    const QColor markColour = OVColor(0x2278D0, 0x66ACFF).resolved(QApplication::palette());
    mark->setPixmap(TintedSymbol(QStringLiteral("pip.enter"), markColour).pixmap(QSize(28, 28)));
    mark->setFixedWidth(28);
    brand->addArrangedSubview(mark);
    brand->addArrangedSubview(Label(T(QStringLiteral("Overpane")), true, 23));
    _nav->addArrangedSubview(brand);
    _nav->addArrangedSubview(Spacer(1, 17));
    ElidedLabel* workspace = Label(T(QStringLiteral("Workspace")), true, 11);
    TintText(workspace, SecondaryLabelColor(QApplication::palette()));
    _nav->addArrangedSubview(workspace);
    for (qint64 page : SidebarPageOrder()) {
        _nav->addArrangedSubview(pageButton(page));
    }
    ShowNew(_nav);
}

void MainWindow::openPage(qint64 page) {
    _page = page;
    if (_hooks.pageChanged) {
        _hooks.pageChanged();
    }
    redraw();
}

void MainWindow::showResident() {
    const std::optional<QString> resident =
        _hooks.resident ? _hooks.resident()
                        : std::optional<QString>(Format(T(QStringLiteral("●   %@")),
                                                        {T(QStringLiteral("Menu bar active"))}));
    _resident->setFullText(resident.value_or(QString()));
    _resident->setVisible(resident.has_value());
}

void MainWindow::refreshResident() {
    showResident();
    layoutFrame();  // its box was sized for the old text
}

void MainWindow::redraw() {
    buildNav();
    setWindowTitle(T(QStringLiteral("Overpane")));
    _heading->setFullText(PageTitle(_page));
    _newButton->setText(T(QStringLiteral("New float")));
    _sidebarButton->setToolTip(T(QStringLiteral("Sidebar")));
    showResident();
    _footer->setFullText(T(QStringLiteral("On-device display only")));
    _footer->setVisible(_page == 0);

    _document = new OVFlippedView;
    _content = Stack(false, kPageSpacing, _document);
    if (QWidget* old = _scroll->takeWidget()) {
        old->hide();
        old->deleteLater();  // a button of the old page may be running its own click
    }
    _scroll->setWidget(_document);
    _document->setAutoFillBackground(false);  // the window shows through
    _document->show();  // a scroll area on screen does not show a new document itself
    if (_hooks.buildPage) {
        _hooks.buildPage(ShownPage(_page));
    }
    layoutFrame();
    fitDocument();
    scrollToTop();
}

void MainWindow::fitDocument() {
    if (!_document || !_content || _fitting) {
        return;
    }
    _fitting = true;
    const QSize visible = _scroll->viewport()->size();
    const int width = DocumentContentWidth(visible.width());
    std::vector<int> heights;
    QBoxLayout* layout = _content->boxLayout();
    for (int i = 0; i < layout->count(); ++i) {
        QWidget* view = layout->itemAt(i)->widget();
        if (view == nullptr || view->isHidden()) {
            continue;
        }
        int height = std::max(view->sizeHint().height(), view->minimumSizeHint().height());
        if (view->hasHeightForWidth()) {
            height = std::max(height, view->heightForWidth(width));
        }
        heights.push_back(height);
    }
    const DocumentFit fit = FitDocument(visible, heights, layout->spacing());
    _document->resize(fit.document);
    _content->setGeometry(fit.content);
    layout->activate();
    _fitting = false;
}

void MainWindow::scrollToTop() {
    _scroll->verticalScrollBar()->setValue(0);
}

void MainWindow::toggleSidebar() {
    const bool collapse = _sidebarWidth > 0;
    _sidebarWidth = collapse ? 0 : kSidebarWidth;
    _sidebar->setVisible(!collapse);
    _heading->setVisible(!collapse);
    layoutFrame();
    fitDocument();
}

void MainWindow::addWide(QWidget* view) {
    if (!_content) {
        return;
    }
    QBoxLayout* layout = _content->boxLayout();
    layout->insertWidget(layout->count() - 1, view);  // no alignment: the full width
    ShowNew(_content);
}

QLabel* MainWindow::note(const QString& text) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(DesignPointSize(12));
    label->setFont(font);
    TintText(label, SecondaryLabelColor(QApplication::palette()));
    addWide(label);
    return label;
}

void MainWindow::row(const QString& title, QWidget* control) {
    auto* row = new PreferenceRow;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);  // the title stays 8 points before the control
    ElidedLabel* label = Label(title, false, 13);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    layout->addWidget(label, 1, Qt::AlignVCenter);
    layout->addWidget(control, 0, Qt::AlignVCenter | Qt::AlignRight);
    addWide(row);
}
