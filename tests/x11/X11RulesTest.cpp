// Display-free rules of the X11 backend: levels, list options, screen layout, identifiers,
// snapshots and desktop-entry text.

#include "platform/XdgAutostartLoginItems.h"
#include "platform/LogindSession.h"
#include "platform/x11/X11ContentSnapshot.h"
#include "platform/x11/X11Desktops.h"
#include "platform/x11/X11ScreenLayout.h"
#include "platform/x11/X11WindowFacts.h"
#include "platform/x11/X11Workspace.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

namespace {

// Builds the facts of a window with a fixed frame of 300x200 at (10, 20), viewable unless told
// otherwise. Title, executable, type, desktop and state flags keep the struct's defaults, and some
// tests lean on that: desktopMembership needs a window whose desktop was not set.
X11WindowFacts Window(WindowID id, ProcessID pid, QString wmClass = {}, bool viewable = true) {
    X11WindowFacts f;
    f.window = id;
    f.pid = pid;
    f.wmClass = std::move(wmClass);
    f.viewable = viewable;
    f.bounds = QRect(10, 20, 300, 200);
    return f;
}

// Makes a list row with just the three fields that the list option test needs; the level defaults
// to 0, so a row counts as a desktop element there when it is given that level explicitly.
WindowRow Row(WindowID id, bool onscreen, long long layer = 0) {
    WindowRow r;
    r.number = id;
    r.isOnscreen = onscreen;
    r.layer = layer;
    return r;
}

// Reduces rows to their window numbers in list order, so one comparison checks both the selection
// and its order. A row without a number turns into 0, which no test row uses, so it shows up as a
// mismatch.
std::vector<WindowID> Numbers(const std::vector<WindowRow>& rows) {
    std::vector<WindowID> ids;
    for (const WindowRow& r : rows) {
        ids.push_back(r.number.value_or(0));
    }
    return ids;
}

}  // namespace

// The type is decided before the "above" state: a dock or desktop window with above set keeps the
// level of its type, while a normal window with the same flag rises to the floating level.
// Override-redirect lifts a normal window to 101 without the flag.
TEST(X11Rules, levelFollowsTypeBeforeState) {
    struct Case {
        X11WindowType type;
        bool above;
        bool overrideRedirect;
        long long level;
    } cases[] = {
        {X11WindowType::Normal, false, false, kNormalWindowLevel},
        {X11WindowType::Normal, true, false, kFloatingWindowLevel},
        {X11WindowType::Dock, true, false, kDockWindowLevel},
        {X11WindowType::Desktop, true, false, kDesktopWindowLevel},
        {X11WindowType::Notification, false, false, kStatusWindowLevel},
        {X11WindowType::Normal, false, true, 101},
    };
    for (const Case& c : cases) {
        X11WindowFacts f;
        f.type = c.type;
        f.stateAbove = c.above;
        f.overrideRedirect = c.overrideRedirect;
        EXPECT_EQ(X11WindowLevel(f), c.level) << int(c.type) << " above " << c.above;
    }
    // Menus, tooltips and drags sit above status items.
    for (auto type : {X11WindowType::Menu, X11WindowType::Tooltip, X11WindowType::DragAndDrop}) {
        X11WindowFacts f;
        f.type = type;
        EXPECT_GT(X11WindowLevel(f), kStatusWindowLevel);
    }
}

TEST(X11Rules, rowCarriesOwnerAndHiddenWindowsAreOffscreen) {
    X11WindowFacts f = Window(7, 42, QStringLiteral("Gimp"));
    f.title = QStringLiteral("Picture");
    f.alpha = 0.5;
    // A default PointMapping leaves pixels as they are, so the bounds from Window() come back
    // unchanged.
    WindowRow row = X11WindowRowFromFacts(f, PointMapping());
    EXPECT_EQ(row.number, 7u);
    EXPECT_EQ(row.ownerPID, 42);
    EXPECT_EQ(row.bounds, QRectF(10, 20, 300, 200));
    EXPECT_EQ(row.ownerName, QStringLiteral("Gimp"));
    EXPECT_EQ(row.name, QStringLiteral("Picture"));
    EXPECT_EQ(row.alpha, 0.5);
    EXPECT_EQ(row.sharingState, 1);
    EXPECT_EQ(row.isOnscreen, true);

    // The window is still viewable here, so the hidden state alone has to take the row offscreen.
    f.stateHidden = true;
    EXPECT_EQ(X11WindowRowFromFacts(f, PointMapping()).isOnscreen, false);
    // Without a class the executable names the owner; without a pid there is no owner key.
    X11WindowFacts bare = Window(8, 0);
    bare.executable = QStringLiteral("xterm");
    EXPECT_EQ(X11WindowRowFromFacts(bare, PointMapping()).ownerName, QStringLiteral("xterm"));
    EXPECT_FALSE(X11WindowRowFromFacts(bare, PointMapping()).ownerPID.has_value());
}

TEST(X11Rules, windowListOptions) {
    // Rows run from front to back, so "above" a window means earlier in this list and "below"
    // means later. Above window 3 stand 1 and 2, but 2 is offscreen, which leaves {1}. With the
    // including option, window 2 itself is returned although it is offscreen, followed by 3 and 4.
    // A reference window that is not in the list, such as 99, gives an empty result.
    const std::vector<WindowRow> rows = {Row(1, true), Row(2, false), Row(3, true),
                                         Row(4, true, kDesktopWindowLevel)};
    struct Case {
        unsigned options;
        WindowID relativeTo;
        std::vector<WindowID> expected;
    } cases[] = {
        {kWindowListOptionAll, 0, {1, 2, 3, 4}},
        {kWindowListOptionOnScreenOnly, 0, {1, 3, 4}},
        {kWindowListExcludeDesktopElements, 0, {1, 2, 3}},
        {kWindowListOptionOnScreenAboveWindow, 3, {1}},
        {kWindowListOptionOnScreenBelowWindow, 1, {3, 4}},
        {kWindowListOptionOnScreenBelowWindow | kWindowListOptionIncludingWindow, 2, {2, 3, 4}},
        {kWindowListOptionOnScreenAboveWindow, 99, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Numbers(X11SelectWindowRows(rows, c.options, c.relativeTo)), c.expected)
            << "options " << c.options << " relative to " << c.relativeTo;
    }
}

TEST(X11Rules, desktopMembership) {
    // Desktop indices count from 0 and space identifiers from 1, so index 1 of three desktops is
    // space 2.
    EXPECT_EQ(X11SpacesOfDesktop(1, 3), (std::vector<SpaceID>{2}));
    EXPECT_EQ(X11SpacesOfDesktop(kX11AllDesktops, 3), (std::vector<SpaceID>{1, 2, 3}));
    EXPECT_TRUE(X11SpacesOfDesktop(std::nullopt, 3).empty());
    EXPECT_TRUE(X11SpacesOfDesktop(5, 3).empty());  // a stale index past the last desktop

    X11WindowFacts sticky = Window(1, 1);
    sticky.desktop = kX11AllDesktops;
    EXPECT_TRUE(X11OnDesktop(sticky, 2));
    // Window() sets no desktop, and a window without one belongs to none, not even to desktop 0.
    X11WindowFacts unmanaged = Window(2, 1);
    EXPECT_FALSE(X11OnDesktop(unmanaged, 0));
}

TEST(X11Rules, managedDisplaySpacesListEveryDesktopOnEveryDisplay) {
    // Three desktops with index 1 current, but just two names, the second of them empty. The
    // current space must therefore be 2 on both displays, and the third desktop tests a name list
    // that is too short.
    QVariantList displays =
        X11ManagedDisplaySpaces({QStringLiteral("A"), QStringLiteral("B")},
                                X11DesktopState{3, 1, {QStringLiteral("web"), QString()}});
    ASSERT_EQ(displays.size(), 2);
    for (const QVariant& d : displays) {
        QVariantMap display = d.toMap();
        EXPECT_EQ(display.value(QStringLiteral("Current Space"))
                      .toMap()
                      .value(QStringLiteral("ManagedSpaceID"))
                      .toULongLong(),
                  2u);
        QVariantList spaces = display.value(QStringLiteral("Spaces")).toList();
        // Stops the test before the loop below would index past the end of a shorter list.
        ASSERT_EQ(spaces.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QVariantMap space = spaces[i].toMap();
            EXPECT_EQ(space.value(QStringLiteral("ManagedSpaceID")).toULongLong(), quint64(i + 1));
            EXPECT_EQ(space.value(QStringLiteral("type")).toInt(), 0);
            EXPECT_EQ(space.value(QStringLiteral("uuid")).toString(), X11SpaceUuid(i));
            // Only named desktops carry a name; an empty or missing name is left out.
            EXPECT_EQ(space.value(QStringLiteral("name")).toString(),
                      i == 0 ? QStringLiteral("web") : QString());
            EXPECT_EQ(space.contains(QStringLiteral("name")), i == 0);
        }
    }
    EXPECT_EQ(displays[0].toMap().value(QStringLiteral("Display Identifier")), QStringLiteral("A"));
    // An unknown current desktop leaves the key out rather than naming a wrong one.
    EXPECT_FALSE(
        X11ManagedDisplaySpaces({QStringLiteral("A")}, X11DesktopState{3, std::nullopt, {}})[0]
            .toMap()
            .contains(QStringLiteral("Current Space")));
}

TEST(X11Rules, desktopNamesSplitAtZeroBytes) {
    // The length is passed explicitly because a plain C string would end at the first zero byte.
    // The eighth byte is the closing zero, which ends "two" and does not start a third, empty
    // name.
    EXPECT_EQ(X11DesktopNames(QByteArray("one\0two\0", 8)), (QStringList{"one", "two"}));
    // Ten characters plus the literal's own terminator make 11 bytes, so this list is
    // zero-terminated too. The empty name in the middle must survive, or "three" would slide from
    // the third desktop to the second.
    EXPECT_EQ(X11DesktopNames(QByteArray("one\0\0three", 11)), (QStringList{"one", "", "three"}));
    EXPECT_TRUE(X11DesktopNames(QByteArray()).isEmpty());
    // A default desktop state gives an empty list even though a display is named.
    EXPECT_TRUE(X11ManagedDisplaySpaces({QStringLiteral("A")}, X11DesktopState{}).isEmpty());
}

TEST(X11Rules, uuidsAreCanonicalStableAndDistinct) {
    // Upper-case hexadecimal digits in groups of 8, 4, 4, 4 and 12, anchored at both ends so that
    // braces or extra text around the identifier fail the match.
    static const QRegularExpression canonical(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    X11Monitor withEdid{5, QRect(0, 0, 10, 10), QStringLiteral("HDMI-1"), QByteArray("edid-a"),
                        false};
    X11Monitor sameEdidOtherPort = withEdid;
    sameEdidOtherPort.name = QStringLiteral("DP-2");
    X11Monitor noEdid = withEdid;
    // Name and geometry stay the same, so the missing EDID is the sole difference that can change
    // the identifier.
    noEdid.edid.clear();

    EXPECT_TRUE(canonical.match(X11DisplayUuid(withEdid)).hasMatch());
    EXPECT_TRUE(canonical.match(X11SpaceUuid(0)).hasMatch());
    // The EDID identifies the screen, whichever port it is plugged into.
    EXPECT_EQ(X11DisplayUuid(withEdid), X11DisplayUuid(sameEdidOtherPort));
    EXPECT_NE(X11DisplayUuid(withEdid), X11DisplayUuid(noEdid));
    EXPECT_NE(X11SpaceUuid(0), X11SpaceUuid(1));
    // The same desktop index has to give the same identifier on each call.
    EXPECT_EQ(X11SpaceUuid(2), X11SpaceUuid(2));
}

TEST(X11Rules, screenLayoutPutsMainFirstInBottomLeftFrames) {
    // A 1920x1080 screen at the origin with a taller one to its right, listed second.
    X11Monitor left{10, QRect(0, 0, 1920, 1080), QStringLiteral("L"), {}, false};
    // Its top edge lies 200 pixels above the root origin, and it is the primary one. Both facts
    // matter: the frame must come out with a negative y, and being primary must not make it the
    // main screen.
    X11Monitor right{20, QRect(1920, -200, 1200, 1600), QStringLiteral("R"), {}, true};
    // The work area spans y 30 to 1430. Cut to the left monitor it runs from 30 to 1080, which is
    // 1050 high and touches the bottom edge, so its flipped y is 1080 - 1080 = 0.
    auto screens = X11ScreenInfos({right, left}, QRect(0, 30, 3120, 1400), PointMapping());
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[0].displayID, 10u);  // at the root origin beats primary
    EXPECT_EQ(screens[0].frame, QRectF(0, 0, 1920, 1080));
    EXPECT_EQ(screens[0].visibleFrame, QRectF(0, 0, 1920, 1050));
    // y' = 1080 - (-200 + 1600) = -320
    EXPECT_EQ(screens[1].frame, QRectF(1920, -320, 1200, 1600));

    X11Monitor a{1, QRect(100, 0, 10, 10), {}, {}, false};
    X11Monitor b{2, QRect(200, 0, 10, 10), {}, {}, true};
    EXPECT_EQ(X11MainMonitorIndex({a, b}), 1);  // no monitor at the origin: the primary
    b.primary = false;
    // With neither a monitor at the origin nor a primary one, the first in the list is taken; an
    // empty list gives -1, so a caller must check the index before using it.
    EXPECT_EQ(X11MainMonitorIndex({a, b}), 0);
    EXPECT_EQ(X11MainMonitorIndex({}), -1);
}

TEST(X11Rules, scaledScreensReportPointsAndTheirScale) {
    // Two 2560x1600 monitors side by side at scale 2, the work area trimming a 60-pixel panel.
    X11Monitor left{10, QRect(0, 0, 2560, 1600), QStringLiteral("L"), {}, true};
    X11Monitor right{20, QRect(2560, 0, 2560, 1600), QStringLiteral("R"), {}, false};
    const std::vector<X11ToolkitScreen> toolkit = {{QPoint(0, 0), 2.0, true},
                                                   {QPoint(2560, 0), 2.0, false}};
    const PointMapping mapping = X11PointMapping({left, right}, toolkit, 1.0);
    // The work area covers y 60 to 1600. At scale 2 its 1540 pixels become 770 points, and since
    // it reaches the bottom of both monitors, the visible frames keep y 0 and just lose height.
    auto screens = X11ScreenInfos({left, right}, QRect(0, 60, 5120, 1540), mapping);
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[0].frame, QRectF(0, 0, 1280, 800));
    EXPECT_EQ(screens[0].visibleFrame, QRectF(0, 0, 1280, 770));
    EXPECT_EQ(screens[0].backingScaleFactor, 2.0);
    // The toolkit keeps a screen's pixel origin as its point origin.
    EXPECT_EQ(screens[1].frame, QRectF(2560, 0, 1280, 800));
    EXPECT_EQ(screens[1].visibleFrame, QRectF(2560, 0, 1280, 770));

    // A window at an odd pixel on the right monitor, and the snapshot's display sizes.
    X11WindowFacts f = Window(7, 42);
    // Only the offset inside the monitor is scaled, and the monitor's origin is added back: x is
    // 2560 + (2561 - 2560) / 2 = 2560.5 and y is 101 / 2 = 50.5. The halves must survive, so the
    // mapping may not round to whole points. Window frames keep their y measured from the top,
    // unlike the screen frames above.
    f.bounds = QRect(2561, 101, 640, 480);
    EXPECT_EQ(X11WindowRowFromFacts(f, mapping).bounds, QRectF(2560.5, 50.5, 320, 240));
    ShareableContent content =
        X11MakeShareableContent({f}, 0, {left, right}, mapping, false, false);
    EXPECT_EQ(content.windows[0].frame, QRectF(2560.5, 50.5, 320, 240));
    // The display's width and height are in points as well, 1280x800 for 2560x1600 pixels.
    EXPECT_EQ(content.displays[1], (ShareableDisplay{20, QRectF(2560, 0, 1280, 800), 1280, 800}));
}

TEST(X11Rules, monitorScaleComesFromTheToolkitScreenStartingThere) {
    const QRect monitor(1920, 0, 2880, 1800);
    struct Case {
        std::vector<X11ToolkitScreen> toolkit;
        double expected;
    };
    const Case cases[] = {
        {{{QPoint(0, 0), 1.0, true}, {QPoint(1920, 0), 1.5, false}}, 1.5},
        {{{QPoint(0, 0), 2.0, true}, {QPoint(100, 0), 1.0, false}}, 2.0},  // else the primary
        {{}, 1.25},  // no toolkit screens: Xft.dpi
    };
    for (const Case& c : cases) {
        // The last argument is the fallback scale. It counts just when the toolkit list is empty;
        // in the first two cases a toolkit screen overrides it.
        EXPECT_EQ(X11MonitorScale(monitor, c.toolkit, 1.25), c.expected);
    }
}

TEST(X11Rules, scaleFromXftDpi) {
    // 96 dpi stands for scale 1, so 192 / 96 = 2. The tab after the colon and the unrelated line
    // before it must not disturb the lookup. A missing or unreadable value falls back to 1.
    EXPECT_EQ(X11ScaleFromResources("Xft.antialias:\t1\nXft.dpi:\t192\n"), 2.0);
    EXPECT_EQ(X11ScaleFromResources("Xcursor.size: 24\n"), 1.0);
    EXPECT_EQ(X11ScaleFromResources("Xft.dpi: nonsense\n"), 1.0);
}

TEST(X11Rules, snapshotGroupsApplicationsByProcess) {
    X11WindowFacts a1 = Window(1, 100, QStringLiteral("Editor"));
    // Not viewable and without a class, so its application gets an empty identifier and takes its
    // name from the executable.
    X11WindowFacts b = Window(2, 200, {}, false);
    b.executable = QStringLiteral("viewer");
    // Shares process 100 with the first window but comes after another process, so grouping has to
    // go by pid and not by neighbouring windows.
    X11WindowFacts a2 = Window(3, 100, QStringLiteral("Editor"));
    X11WindowFacts orphan = Window(4, 0);
    X11WindowFacts desktop = Window(5, 300, QStringLiteral("Desk"));
    desktop.type = X11WindowType::Desktop;
    std::vector<X11Monitor> monitors = {{9, QRect(0, 0, 800, 600), QStringLiteral("S"), {}, true}};

    // The 3 is the active window's identifier, so the third window is the active one. Five windows
    // give three applications, in the order their processes first appear: 100, 200, 300. The
    // window with pid 0 stays in the list but has no owner and adds no application.
    ShareableContent all = X11MakeShareableContent({a1, b, a2, orphan, desktop}, 3, monitors,
                                                   PointMapping(), false, false);
    ASSERT_EQ(all.windows.size(), 5u);
    ASSERT_EQ(all.applications.size(), 3u);
    EXPECT_EQ(all.applications[0],
              (RunningApplication{100, QStringLiteral("Editor"), QStringLiteral("Editor")}));
    EXPECT_EQ(all.applications[1], (RunningApplication{200, QString(), QStringLiteral("viewer")}));
    EXPECT_EQ(all.windows[2].owningApplication, all.applications[0]);
    EXPECT_FALSE(all.windows[3].owningApplication.has_value());
    EXPECT_TRUE(all.windows[2].isActive);
    EXPECT_FALSE(all.windows[0].isActive);
    EXPECT_FALSE(all.windows[1].isOnScreen);
    ASSERT_EQ(all.displays.size(), 1u);
    EXPECT_EQ(all.displays[0], (ShareableDisplay{9, QRectF(0, 0, 800, 600), 800, 600}));

    // Windows 1, 3 and 4 remain; lacking an owner does not remove window 4.
    ShareableContent onscreen = X11MakeShareableContent({a1, b, a2, orphan, desktop}, 3, monitors,
                                                        PointMapping(), true, true);
    EXPECT_EQ(onscreen.windows.size(), 3u);  // neither the unmapped window nor the desktop
}

TEST(X11Rules, applicationHiddenOnlyWhenEveryWindowIs) {
    X11WindowFacts a = Window(1, 100);
    X11WindowFacts b = Window(2, 100);
    a.stateHidden = true;
    // One window of the process that is not hidden is enough to keep the application from counting
    // as hidden.
    EXPECT_FALSE(X11AllWindowsHidden({a, b}, 100));
    b.stateHidden = true;
    EXPECT_TRUE(X11AllWindowsHidden({a, b}, 100));
    EXPECT_FALSE(X11AllWindowsHidden({a, b}, 999));  // no windows: not hidden
}

TEST(X11Rules, logindPropertiesMakeTheSession) {
    // The session is active here, so the lock alone makes the screen unavailable. The next case is
    // the reverse: unlocked, but not active.
    SessionDictionary locked = LogindSessionDictionary(
        {{QStringLiteral("LockedHint"), true}, {QStringLiteral("Active"), true}});
    EXPECT_TRUE(SessionScreenUnavailable(locked));
    SessionDictionary away = LogindSessionDictionary(
        {{QStringLiteral("LockedHint"), false}, {QStringLiteral("Active"), false}});
    EXPECT_EQ(away.onConsole, false);
    EXPECT_TRUE(SessionScreenUnavailable(away));
    // Properties that were not reported stay unset instead of becoming false, and an unset value
    // does not count as unavailable. Reading the missing "Active" as false would make the screen
    // look unavailable.
    SessionDictionary silent = LogindSessionDictionary({});
    EXPECT_FALSE(silent.onConsole.has_value());
    EXPECT_FALSE(SessionScreenUnavailable(silent));
}

// Two layers of escaping apply in order. A double quote first becomes \" for the quoted argument,
// then \\" because the value doubles backslashes; a backslash thus ends up as four. A percent sign
// is doubled but does not by itself call for quotes, while a line break does and is written as \n.
TEST(XdgAutostart, execArgumentQuoting) {
    struct Case {
        QString path;
        QString exec;
    } cases[] = {
        {QStringLiteral("/usr/bin/overpane"), QStringLiteral("/usr/bin/overpane")},
        {QStringLiteral("/opt/My Apps/overpane"), QStringLiteral("\"/opt/My Apps/overpane\"")},
        // Inside quotes " ` $ \ take a backslash; the value's own escaping doubles backslashes.
        {QStringLiteral("/a\"b$c`d\\e/x"), QStringLiteral("\"/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e/x\"")},
        {QStringLiteral("/opt/100%/overpane"), QStringLiteral("/opt/100%%/overpane")},
        {QStringLiteral("/tmp/a\nb"), QStringLiteral("\"/tmp/a\\nb\"")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DesktopEntryExecArgument(c.path), c.exec) << c.path.toStdString();
    }
}

TEST(XdgAutostart, registerStatusAndUnregister) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // Neither "config" nor "autostart" exists yet, so registering has to create the whole path.
    const QString folder = home.path() + QStringLiteral("/config/autostart");
    XdgAutostartLoginItems items(folder, QStringLiteral("/opt/Over Pane/overpane"));
    EXPECT_EQ(items.status(), LoginItemStatus::NotRegistered);

    // The calls return an optional error, so an empty result means success.
    ASSERT_FALSE(items.registerItem().has_value());
    EXPECT_EQ(items.status(), LoginItemStatus::Enabled);
    QFile entry(items.entryPath());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    QByteArray text = entry.readAll();
    // Closed so that the same QFile can be opened again for appending further down.
    entry.close();
    EXPECT_TRUE(items.entryPath().endsWith(QStringLiteral("/local.ovpane.Overpane.desktop")));
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(text.contains("\nExec=\"/opt/Over Pane/overpane\"\n"));

    // A user who hid the entry in their desktop's settings has it off.
    ASSERT_TRUE(entry.open(QIODevice::Append));
    // Appending works because the entry's text ends inside its main group; the key would not count
    // in a later group.
    entry.write("Hidden=true\n");
    entry.close();
    EXPECT_EQ(items.status(), LoginItemStatus::NotRegistered);

    // Status already says not registered, yet the file still exists. Unregistering must go by the
    // file and remove the hidden entry as well.
    EXPECT_FALSE(items.unregisterItem().has_value());
    EXPECT_FALSE(QFile::exists(items.entryPath()));
    EXPECT_FALSE(items.unregisterItem().has_value());  // nothing left to remove is no failure
}

// The entry starts the program through a desktop's own launcher, also from a folder whose name
// has blanks and characters the Exec rules reserve.
TEST(XdgAutostart, anEntryStartsItsProgramThroughADesktopLauncher) {
    const QString launcher = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (launcher.isEmpty()) {
        GTEST_SKIP() << "needs gio (libglib2.0-bin) to launch desktop entries";
    }
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // No "%": GLib looks for the program before it turns the entry's "%%" back into "%".
    const QString folder = home.path() + QStringLiteral("/My \"Apps\" $HOME `x` \\ 'y'");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString program = folder + QStringLiteral("/over pane");
    // Lies beside the folder and not in it: the script puts this path in single quotes, which the
    // quotes in the folder's name would break.
    const QString marker = home.path() + QStringLiteral("/started");
    QFile script(program);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The script records how many arguments it got. A path split at a blank, or a leftover field
    // in the Exec line, would show as a number other than 0.
    script.write("#!/bin/sh\necho \"$#\" > '" + marker.toUtf8() + "'\n");
    script.close();
    // A newly written file is not executable, and the launcher could not start it without this.
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    XdgAutostartLoginItems items(home.path() + QStringLiteral("/autostart"), program);
    ASSERT_FALSE(items.registerItem().has_value());
    EXPECT_EQ(QProcess::execute(launcher, {QStringLiteral("launch"), items.entryPath()}), 0);
    QFile started(marker);
    // The launcher may return before the program has run, so its exit code proves little. Poll for
    // the marker for up to 200 * 50 ms = 10 seconds.
    for (int i = 0; i < 200 && !started.exists(); ++i) {
        QThread::msleep(50);
    }
    ASSERT_TRUE(started.open(QIODevice::ReadOnly)) << "the program did not start";
    EXPECT_EQ(started.readAll().trimmed(), "0") << "started without stray arguments";
}

TEST(XdgAutostart, hiddenKeyCountsOnlyInMainGroup) {
    // Blanks around the equals sign are accepted. The value matters too, since "Hidden=false"
    // leaves the entry on, and the same key under an action group says nothing about the entry
    // itself.
    EXPECT_TRUE(DesktopEntryIsHidden("[Desktop Entry]\nName=x\nHidden = true\n"));
    EXPECT_FALSE(DesktopEntryIsHidden("[Desktop Entry]\nHidden=false\n"));
    EXPECT_FALSE(DesktopEntryIsHidden("[Desktop Entry]\n[Desktop Action x]\nHidden=true\n"));
}

TEST(XdgAutostart, unwritableFolderGivesAnError) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // A plain file at this path blocks the folder whatever rights the user has, so the test also
    // holds when run as root, where removed write permission would not stop anything.
    QFile blocker(home.path() + QStringLiteral("/autostart"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));  // a file where the folder should be
    blocker.close();
    XdgAutostartLoginItems items(blocker.fileName(), QStringLiteral("/usr/bin/overpane"));
    MaybeError error = items.registerItem();
    ASSERT_TRUE(error.has_value());
    // The message has to name the path, so that a user can tell which folder is in the way.
    EXPECT_TRUE(error->localizedDescription.contains(blocker.fileName()));
    EXPECT_EQ(items.status(), LoginItemStatus::NotRegistered);
}
