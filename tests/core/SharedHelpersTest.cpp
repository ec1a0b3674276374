/*
 * Checks the small helpers that the user interface shares: texts and icons by kind, window titles,
 * environment switches, handing work to the main thread, notices, buttons, labels and stacks.
 * Plain functions are compared with tables of cases, while the widget and threading tests need a
 * running Qt application and have to run on its main thread. Queued work and layouts take effect
 * once events are processed, which is what WaitFor does between checks. The notice sink and the
 * environment belong to the whole process, so a test that changes them puts them back.
 */
#include "core/Notice.h"
#include "core/RunMain.h"
#include "core/SharedHelpers.h"
#include "core/TestDefaults.h"
#include "core/ViewFactories.h"
#include "platform/Workspace.h"

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <thread>

namespace {

// Runs the event loop until the condition holds; generous, so a slow machine never fails it.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 20000) {
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before any events are processed, so one that already holds returns
    // at once.
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        // The 20 ms limit brings control back to the condition and the timeout even when events
        // keep arriving.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

ShareableWindow MakeWindow(const QString& title, std::optional<QString> application) {
    ShareableWindow window;
    window.windowID = 42;
    window.title = title;
    // No application leaves the owner unset, while an empty QString creates an owner with an empty
    // name. WindowTitle is tested with both.
    if (application) {
        window.owningApplication =
            RunningApplication{7, QStringLiteral("org.example"), *application};
    }
    return window;
}

// A workspace whose frontmost application the test chooses.
class FrontWorkspace : public Workspace {
  public:
    // Read anew on each call, so a test can change it between two checks. It starts out as no
    // application in front.
    std::optional<WorkspaceApplication> front;

    std::optional<WorkspaceApplication> frontmostApplication() override { return front; }
    std::optional<WindowID> activeWindow() override { return std::nullopt; }
    bool isApplicationHidden(ProcessID) override { return false; }
    bool openLocation(const QUrl&) override { return false; }
    std::optional<QUrl> desktopImageURL(DisplayID) override { return std::nullopt; }
    std::optional<WorkspaceApplication> runningApplication(ProcessID) override { return front; }
    QImage applicationIcon(ProcessID) override { return {}; }
    ProcessID currentProcessIdentifier() override { return 1; }
    // Answers before returning, with nullopt for an unknown color scheme.
    void readColorScheme(std::function<void(std::optional<bool>)> answer) override {
        answer(std::nullopt);
    }
    // Drops the callback, so this workspace never reports an event.
    int observe(WorkspaceEvent, std::function<void()>) override { return 0; }
    void removeObserver(int) override {}
};

TEST(KindTables, titlesAndSymbolsFollowTheKindNumbers) {
    ScopedTestDefaults defaults;
    struct Case {
        qint64 kind;
        const char* title;
        const char* symbol;
    };
    // The kinds 5 and -1 lie just outside the known range and must give empty texts.
    const std::vector<Case> cases = {
        {0, "Window", "macwindow"},
        {1, "Desktop", "rectangle.3.group"},
        {2, "Region", "viewfinder"},
        {3, "Display", "display"},
        {4, "Application", "macwindow.on.rectangle"},
        {5, "", ""},
        {-1, "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KindTitle(c.kind), QString::fromLatin1(c.title)) << c.kind;
        EXPECT_EQ(KindIcon(c.kind), QString::fromLatin1(c.symbol)) << c.kind;
        // Ties the table to the drawings: a symbol name without an icon behind it fails here.
        // Unknown kinds have no name to look up.
        if (*c.symbol != '\0') {
            EXPECT_FALSE(Symbol(KindIcon(c.kind)).isNull()) << c.symbol;
        }
    }
    EXPECT_EQ(CreationKinds(), (QList<qint64>{0, 2}));
    EXPECT_EQ(CreationTitle(0), QStringLiteral("New Window float"));
    EXPECT_EQ(CreationTitle(2), QStringLiteral("New Region float"));
}

TEST(KindTables, creationDetailsByKind) {
    ScopedTestDefaults defaults;
    const QString choose = QStringLiteral("Choose a desktop, display, window or application");
    EXPECT_EQ(CreationDetail(1), QStringLiteral("Pin the current desktop"));
    EXPECT_EQ(CreationDetail(2), QStringLiteral("A selected part of a window or desktop"));
    // Kinds 0, 3 and 4 share the general text with 99, which is no known kind.
    for (qint64 other : {0, 3, 4, 99}) {
        EXPECT_EQ(CreationDetail(other), choose) << other;
    }
}

TEST(WindowTitle, joinsApplicationAndTitleOnlyWhenTheyDiffer) {
    struct Case {
        const char* title;
        std::optional<QString> application;
        const char* expected;
    };
    // Equal names are shown once, and an empty title leaves the application name alone. With an
    // application that is missing or has an empty name, the separator stays in front of the title.
    // When both are empty they count as equal, so the result is empty too.
    const std::vector<Case> cases = {
        {"Terminal", QStringLiteral("Terminal"), "Terminal"},
        {"", QStringLiteral("Files"), "Files"},
        {"notes.txt", QStringLiteral("Editor"), "Editor · notes.txt"},
        {"notes.txt", std::nullopt, " · notes.txt"},
        {"notes.txt", QString(), " · notes.txt"},
        {"", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WindowTitle(MakeWindow(QString::fromUtf8(c.title), c.application)),
                  QString::fromUtf8(c.expected))
            << c.title;
    }
}

// OVPANE_CAPTURE_STATS=0 used to turn statistics on: any set value counted.
TEST(EnvironmentSwitch, onlyValuesThatMeanOnTurnItOn) {
    const char* name = "OVPANE_TEST_SWITCH";
    // The words for off are matched without regard to case or surrounding spaces, as "NO" and " 0
    // " show, and an empty value is off as well.
    const std::vector<std::pair<const char*, bool>> cases = {
        {"1", true}, {"yes", true},    {"on", true},  {"2", true},    {"0", false},
        {"", false}, {"false", false}, {"NO", false}, {"Off", false}, {" 0 ", false},
    };
    for (const auto& [value, on] : cases) {
        qputenv(name, value);
        EXPECT_EQ(EnvironmentSwitchOn(name), on) << value;
    }
    // Removes the variable from the process and then checks that an unset switch is off.
    qunsetenv(name);
    EXPECT_FALSE(EnvironmentSwitchOn(name));
}

TEST(ScreenSettings, frontmostOnlyWhenTheSettingsApplicationIsInFront) {
    FrontWorkspace workspace;
    // With no application in front the answer is false.
    EXPECT_FALSE(OVScreenSettingsIsFrontmost(workspace));
    workspace.front = WorkspaceApplication{10, QStringLiteral("Gnome-control-center"),
                                           QStringLiteral("Settings")};
    EXPECT_TRUE(OVScreenSettingsIsFrontmost(workspace));
    // The display name is still "Settings" here, so the result must follow the identifier alone.
    workspace.front->bundleIdentifier = QStringLiteral("org.gnome.Nautilus");
    EXPECT_FALSE(OVScreenSettingsIsFrontmost(workspace));
}

TEST(RunMain, runsAtOnceOnTheMainThread) {
    bool ran = false;
    // The flag is checked without processing events, so the work has to run inside the call
    // instead of being queued.
    RunMain([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(RunMain, queuesWorkFromOtherThreadsToTheMainThreadInOrder) {
    QThread* const mainThread = QCoreApplication::instance()->thread();
    // These need no lock: the queued work fills them on the main thread, which is also the thread
    // that reads them.
    std::vector<int> order;
    std::vector<bool> onMain;
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i) {
            // The index is captured by copy because the work runs after the loop has ended. A
            // reference would point at a variable that no longer exists.
            RunMain([&, i] {
                order.push_back(i);
                onMain.push_back(QThread::currentThread() == mainThread);
            });
        }
    });
    // The main thread processes no events while it is blocked here, so RunMain must not wait for
    // its work to finish; if it did, both threads would hang.
    worker.join();
    EXPECT_TRUE(order.empty());  // nothing ran on the worker itself
    ASSERT_TRUE(WaitFor([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(onMain, (std::vector<bool>{true, true, true}));
}

TEST(Notice, goesToTheInstalledSinkAndTheSinkCanBeRestored) {
    std::vector<std::pair<QString, QString>> shown;
    // Returns the sink that was installed before. It must be put back, since this one refers to a
    // local variable.
    const NoticeSink before = SetNoticeSink(
        [&](const QString& title, const QString& text) { shown.emplace_back(title, text); });
    Notice(QStringLiteral("Start at login"), QStringLiteral("Denied."));
    Notice(QStringLiteral("Only a title"));
    // Restored before the assertion on the count, which would leave the test early on failure and
    // keep a dangling sink installed.
    const NoticeSink mine = SetNoticeSink(before);
    EXPECT_TRUE(static_cast<bool>(mine));
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0],
              std::make_pair(QStringLiteral("Start at login"), QStringLiteral("Denied.")));
    EXPECT_EQ(shown[1], std::make_pair(QStringLiteral("Only a title"), QString()));
}

TEST(Notice, defaultIsAModalAlertWithOneOkButton) {
    ScopedTestDefaults defaults;
    QString title;
    QString informative;
    QStringList buttons;
    Qt::TextFormat format = Qt::AutoText;
    Qt::TextFormat informativeFormat = Qt::AutoText;
    // The alert blocks in its own loop; a timer inspects and dismisses it from inside.
    QTimer inspector;
    // The timer repeats because the alert may not be open yet at the first tick; such a tick finds
    // no message box and returns.
    inspector.setInterval(10);
    QObject::connect(&inspector, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            return;
        }
        inspector.stop();
        // The texts are copied now because the checks run after Notice has returned, when the box
        // may be gone.
        title = box->text();
        informative = box->informativeText();
        format = box->textFormat();
        // This label is an inner part of QMessageBox, found by its object name. If it is not
        // found, the format stays AutoText and the check below fails.
        if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
            informativeFormat = label->textFormat();
        }
        for (QAbstractButton* button : box->buttons()) {
            buttons.append(button->text());
        }
        // Comes last because the click closes the alert, which ends its loop and lets Notice
        // return.
        box->buttons().first()->click();
    });
    inspector.start();
    // Texts often quote window titles and file names: they are shown, never interpreted.
    Notice(QStringLiteral("<b>Title</b>"), QStringLiteral("<img src=\"x\">Details"));
    EXPECT_EQ(title, QStringLiteral("<b>Title</b>"));
    EXPECT_EQ(informative, QStringLiteral("<img src=\"x\">Details"));
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(informativeFormat, Qt::PlainText);
    EXPECT_EQ(buttons, QStringList{QStringLiteral("OK")});
}

TEST(Symbol, drawsOurSymbolsAndNothingForUnknownNames) {
    for (const char* name : {"macwindow", "rectangle.3.group", "viewfinder", "display",
                             "macwindow.on.rectangle", "pip.enter"}) {
        const QIcon icon = Symbol(QString::fromLatin1(name));
        ASSERT_FALSE(icon.isNull()) << name;
        // A non-null icon can still paint nothing, so the icon is rendered and searched for one
        // pixel that is not fully transparent.
        const QImage image = icon.pixmap(32, 32).toImage();
        bool drawn = false;
        for (int y = 0; y < image.height() && !drawn; ++y) {
            for (int x = 0; x < image.width() && !drawn; ++x) {
                drawn = qAlpha(image.pixel(x, y)) > 0;
            }
        }
        EXPECT_TRUE(drawn) << name << " renders nothing";
    }
    // Names shaped like paths must give a null icon as well, just like an empty or unknown name.
    for (const char* name : {"", "no.such.symbol", "../icons/overpane", "/symbols/display"}) {
        EXPECT_TRUE(Symbol(QString::fromLatin1(name)).isNull()) << name;
    }
}

TEST(ActionButton, callsItsActionWhileTheReceiverLives) {
    // Has no parent, so the test can delete it while the button lives on.
    auto* receiver = new QObject;
    int clicks = 0;
    QPushButton* button = ActionButton(QStringLiteral("Open"), QStringLiteral("macwindow"),
                                       receiver, [&] { ++clicks; });
    EXPECT_EQ(button->text(), QStringLiteral("Open"));
    EXPECT_FALSE(button->icon().isNull());
    button->click();
    EXPECT_EQ(clicks, 1);
    // The lambda's own captures are still valid, so an unchanged count shows that the click no
    // longer reaches the action.
    delete receiver;
    button->click();  // the owner is gone: nothing happens
    EXPECT_EQ(clicks, 1);
    delete button;
}

TEST(ActionButton, emptyTitleWithSymbolShowsTheSymbolAlone) {
    QWidget target;
    target.show();
    // The action can also be a member function, which is then called on the receiver: clicking
    // hides the target.
    QPushButton* button =
        ActionButton(QString(), QStringLiteral("pip.enter"), &target, &QWidget::hide);
    EXPECT_TRUE(button->text().isEmpty());
    EXPECT_FALSE(button->icon().isNull());
    button->click();
    EXPECT_FALSE(target.isVisible());
    QPushButton* plain = ActionButton(QStringLiteral("Plain"), QString(), &target, [] {});
    EXPECT_TRUE(plain->icon().isNull());
    delete button;
    delete plain;
}

TEST(Label, cutsLongTextAtItsTailAndShowsMarkupAsWritten) {
    const std::unique_ptr<ElidedLabel> label(
        Label(QStringLiteral("<b>A rather long window title that cannot fit</b>"), true, 15));
    EXPECT_EQ(label->font().weight(), QFont::DemiBold);
    // Allows one pixel of difference, since the font that is really used may not match the
    // requested size exactly.
    EXPECT_NEAR(QFontInfo(label->font()).pixelSize(), 15, 1) << "design sizes are pixels";
    EXPECT_EQ(label->textFormat(), Qt::PlainText);

    label->show();
    label->resize(label->sizeHint());
    EXPECT_EQ(label->text(), label->fullText());
    // A third of the preferred width cannot hold the text, so its tail is replaced by an ellipsis.
    label->resize(label->sizeHint().width() / 3, label->sizeHint().height());
    EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << label->text().toStdString();
    // Without the ellipsis, the visible text must be an unchanged beginning of the full text.
    EXPECT_TRUE(label->fullText().startsWith(label->text().chopped(1)));
    // A larger minimum would keep a layout from shrinking the label far enough to cut its text.
    EXPECT_LT(label->minimumSizeHint().width(), label->sizeHint().width() / 3);

    const std::unique_ptr<ElidedLabel> regular(Label(QStringLiteral("x"), false, 11));
    EXPECT_EQ(regular->font().weight(), QFont::Normal);
}

TEST(Stack, columnsAlignLeadingAndRowsCentreVertically) {
    StackView* column = Stack(false, 6);
    auto* first = new QWidget;
    first->setFixedSize(50, 10);
    auto* second = new QWidget;
    second->setFixedSize(80, 10);
    column->addArrangedSubview(first);
    column->addArrangedSubview(second);
    // Larger than the content needs, so that a child which was stretched or centred would show up
    // in the geometry below.
    column->resize(300, 100);
    column->show();
    // The positions are set when the layout runs, so wait until the second child has moved below
    // the first.
    ASSERT_TRUE(WaitFor([&] { return first->geometry().isValid() && second->y() > 0; }));
    EXPECT_EQ(first->geometry(), QRect(0, 0, 50, 10));
    // The first child's height of 10 plus the spacing of 6 gives y 16.
    EXPECT_EQ(second->geometry().topLeft(), QPoint(0, 16));

    StackView* row = Stack(true, 4);
    auto* tall = new QWidget;
    tall->setFixedSize(20, 40);
    auto* flat = new QWidget;
    flat->setFixedSize(20, 10);
    row->addArrangedSubview(tall);
    row->addArrangedSubview(flat);
    row->show();
    ASSERT_TRUE(WaitFor([&] { return flat->x() > 0; }));
    // The first child's width of 20 plus the spacing of 4 gives x 24.
    EXPECT_EQ(flat->x(), 24);
    // Compares the middles: if the tall child starts at y 0 its middle is 20, so the flat one has
    // to start at y 15.
    EXPECT_EQ(flat->y() + flat->height() / 2, tall->y() + tall->height() / 2);
    delete column;
    delete row;
}

}  // namespace
