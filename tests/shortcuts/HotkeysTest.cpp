// The shortcut registry over the simulated hot-key service: loading and writing, registering,
// presses, the texts of buttons and menu items, saving recorded keys, and recording from a window.
#include "core/TestDefaults.h"
#include "platform/HotkeyKeys.h"
#include "platform/sim/SimHotkeys.h"
#include "shortcuts/MenuKeys.h"
#include "shortcuts/OVHotkeys.h"
#include "shortcuts/ShortcutRecorder.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The Command bit stands for the Super key here and the Option bit for Alt, as the titles in the
// tests show.
constexpr unsigned kShiftSuper = kHotkeyShift | kHotkeyCommand;
constexpr unsigned kCtrlAlt = kHotkeyControl | kHotkeyOption;

// Builds what a recording would deliver. The typed character comes from the key table, and so does
// the Qt key unless one is given. A code the table does not know gives an empty text and Qt key 0.
RecordedKey Key(int keyCode, unsigned modifiers, Qt::KeyboardModifiers qt = {}, int qtKey = 0) {
    RecordedKey key;
    key.keyCode = keyCode;
    key.modifiers = modifiers;
    const HotkeyKey* known = HotkeyKeyForCode(keyCode);
    key.characters = known ? QString(QChar(known->character)) : QString();
    key.combination = QKeyCombination(qt, Qt::Key(qtKey ? qtKey : known ? known->qtKey : 0));
    return key;
}

class HotkeysTest : public ::testing::Test {
  protected:
    UserDefaults& defaults() { return settings.defaults(); }
    // Creates the registry on first use, because loading and registering happen when it is made. A
    // test that needs stored bindings or a taken key must set them up before its first call of
    // this; later it would be too late for the first registration.
    OVHotkeys& keys() {
        if (!_keys) {
            _keys = std::make_unique<OVHotkeys>(defaults(), service);
            _keys->setPerform([this](int index) { performed.push_back(index); });
        }
        return *_keys;
    }

    // The registry refers to these settings and this service and its action callback fills the
    // list, so it is declared after them and destroyed before them.
    ScopedTestDefaults settings;
    SimHotkeys service;
    std::vector<int> performed;

  private:
    std::unique_ptr<OVHotkeys> _keys;
};

// Four actions but three registrations: the last one has no default keys, so its title invites the
// user to set some. The defaults stay out of the stored settings, which remain empty until
// something is saved or migrated.
TEST_F(HotkeysTest, firstStartRegistersTheDefaultsAndWritesNothing) {
    keys();
    EXPECT_TRUE(service.isRegistered(3, kShiftSuper));
    EXPECT_TRUE(service.isRegistered(15, kShiftSuper));
    EXPECT_TRUE(service.isRegistered(4, kCtrlAlt));
    EXPECT_EQ(service.registrationCount(), 3);
    EXPECT_FALSE(defaults().hasPersistentValue(kFloatShortcutsKey));
    EXPECT_EQ(keys().title(0), QStringLiteral("Shift+Super+F"));
    EXPECT_EQ(keys().title(3), QStringLiteral("Set shortcut"));
}

TEST_F(HotkeysTest, olderBindingsAreMigratedAndWritten) {
    const QVariantList altW = MakeBinding(13, kHotkeyOption, "w");
    const QVariantList ctrlT = MakeBinding(17, kHotkeyControl, "t");
    const QVariant none = QVariantList();
    // The older list has five places and does not map one to one. The first becomes the window's
    // binding and the fifth, Ctrl+T, becomes `toggleAll`, while the history gets today's default
    // although the places between are empty.
    defaults().setObject("bindings", QVariantList{altW, none, none, none, ctrlT});
    keys();
    const QVariantMap stored = defaults().dictionaryForKey(kFloatShortcutsKey);
    EXPECT_EQ(stored.value("window").toList(), altW);
    EXPECT_EQ(stored.value("region").toList(), QVariantList());  // an empty binding is one
    EXPECT_EQ(stored.value("history").toList(), DefaultShortcutBindings()[2]);
    EXPECT_EQ(stored.value("toggleAll").toList(), ctrlT);
    EXPECT_TRUE(defaults().hasPersistentValue("bindings"));  // read, never removed
    EXPECT_TRUE(service.isRegistered(17, kHotkeyControl));
}

TEST_F(HotkeysTest, aPressRunsItsActionAndForeignIdentifiersAreNotHandled) {
    keys();
    EXPECT_EQ(service.press(15, kShiftSuper), std::optional<bool>(true));
    EXPECT_EQ(service.press(4, kCtrlAlt), std::optional<bool>(true));
    EXPECT_EQ(performed, (std::vector<int>{1, 2}));
    // The right signature with an index one past the last action, then a foreign signature with
    // the valid index 0. Each must be turned down without running an action, so that the event can
    // go on to whoever owns it.
    EXPECT_EQ(service.deliver({kHotkeySignature, kShortcutActionCount}),
              std::optional<bool>(false));
    EXPECT_EQ(service.deliver({0x61626364, 0}), std::optional<bool>(false));
    EXPECT_EQ(performed.size(), 2u);
}

TEST_F(HotkeysTest, aCombinationHeldElsewhereStaysStoredAndSaysUnavailable) {
    // Must come before the first `keys()`, which is where registration is tried. The binding is
    // kept although it fails, so the title can still name the keys along with the notice.
    service.setHeldElsewhere(3, kShiftSuper, true);
    keys();
    EXPECT_FALSE(keys().isRegistered(0));
    EXPECT_EQ(keys().title(0), QStringLiteral("Shift+Super+F · Shortcut unavailable"));
    QAction item(QStringLiteral("New Window float"));
    // The item gets its object name even without a working shortcut. The shortcut and the label
    // after the tab appear only once the keys are registered, so a menu never shows keys that do
    // nothing.
    keys().applyToMenuItem(&item, 0);
    EXPECT_EQ(item.objectName(), QStringLiteral("float-shortcut-window"));
    EXPECT_TRUE(item.shortcut().isEmpty());
    EXPECT_EQ(item.text(), QStringLiteral("New Window float"));

    // Tried again at every resume: once the other program lets go, it registers.
    service.setHeldElsewhere(3, kShiftSuper, false);
    // Suspending gives up all registrations and resuming tries every binding afresh. This is what
    // lets a failed one recover without being recorded again.
    keys().suspend();
    EXPECT_EQ(service.registrationCount(), 0);
    keys().resume();
    EXPECT_TRUE(keys().isRegistered(0));
    keys().applyToMenuItem(&item, 0);
    EXPECT_EQ(item.shortcut(), QKeySequence(Qt::ShiftModifier | Qt::MetaModifier | Qt::Key_F));
    EXPECT_EQ(item.text(), QStringLiteral("New Window float\tShift+Super+F"));
}

TEST_F(HotkeysTest, withoutGlobalKeysNothingRegisters) {
    service.setDeliversKeys(false);
    keys();
    EXPECT_EQ(service.registrationCount(), 0);
    // A valid binding is refused when the service cannot deliver keys, while an empty one succeeds
    // because there is nothing to register.
    EXPECT_FALSE(keys().registerAction(0, keys().binding(0)));
    EXPECT_TRUE(keys().registerAction(3, {}));  // no shortcut needs nothing
    EXPECT_EQ(keys().title(1), QStringLiteral("Shift+Super+R · Shortcut unavailable"));
}

// Saving recorded keys: each case starts from the defaults with the keys suspended, as a
// recording does.
TEST_F(HotkeysTest, savingRecordedKeys) {
    QMenuBar bar;
    QMenu* application = bar.addMenu(QStringLiteral("Overpane"));
    // This is a real menu shortcut, and the Ctrl+Q case must collide with it. The `Region` item
    // below only displays a global shortcut and must not count as a collision.
    application->addAction(QStringLiteral("Quit"))
        ->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    QAction* shown = bar.addMenu(QStringLiteral("New float"))->addAction(QStringLiteral("Region"));
    struct Case {
        const char* name;
        int action;
        RecordedKey key;
        std::optional<QString> error;
        QVariantList stored;  ///< the action's binding afterwards
    };
    const QVariantList region = DefaultShortcutBindings()[1];
    const Case cases[] = {
        {"Shift+A needs Super, Alt or Ctrl", 0, Key(0, kHotkeyShift, Qt::ShiftModifier),
         "Use Super, Alt or Ctrl with a key.", DefaultShortcutBindings()[0]},
        {"a key shortcuts cannot name", 0,
         [] {
             RecordedKey k = Key(0, kHotkeyCommand, Qt::MetaModifier);
             k.keyCode = RecordedKey::kUnknownKeyCode;
             return k;
         }(),
         "Use Super, Alt or Ctrl with a key.", DefaultShortcutBindings()[0]},
        {"Ctrl+Q belongs to the menu", 0, Key(12, kHotkeyControl, Qt::ControlModifier),
         "This shortcut is already in use.", DefaultShortcutBindings()[0]},
        {"the region's keys for the window: both stay", 0,
         Key(15, kShiftSuper, Qt::ShiftModifier | Qt::MetaModifier),
         "This shortcut is already in use.", DefaultShortcutBindings()[0]},
        {"a menu item only showing a global shortcut does not count", 2,
         Key(15, kHotkeyOption, Qt::AltModifier), std::nullopt,
         MakeBinding(15, kHotkeyOption, "r")},
        {"Backspace clears", 1, Key(51, 0), std::nullopt, {}},
        {"Delete clears", 2, Key(117, kHotkeyShift, Qt::ShiftModifier), std::nullopt, {}},
        {"Super+Shift+W", 0, Key(13, kShiftSuper, Qt::ShiftModifier | Qt::MetaModifier),
         std::nullopt, MakeBinding(13, kShiftSuper, "w")},
    };
    for (const Case& c : cases) {
        // Without this, a binding saved by one case would be loaded by the next. Each case also
        // has its own registry, destroyed at the end of the pass, so its registrations do not
        // block the following one.
        defaults().removeObject(kFloatShortcutsKey);
        OVHotkeys hotkeys(defaults(), service);
        // Marks the item as one that shows a global shortcut. It is then given Alt+R, the very
        // keys the third action records in one of the cases; if the menu check counted marked
        // items, that save would fail as already in use.
        hotkeys.applyToMenuItem(shown, 1);
        shown->setShortcut(QKeySequence(Qt::AltModifier | Qt::Key_R));  // as if it were bound
        hotkeys.setMenuUsesKey(
            [&bar](QKeyCombination key) { return MenuUsesKey(bar.actions(), key); });
        hotkeys.suspend();
        // No expected error means that the save must succeed. A refused save has to leave both the
        // binding in memory and the stored settings as they were.
        EXPECT_EQ(hotkeys.save(c.action, c.key), !c.error) << c.name;
        EXPECT_EQ(hotkeys.lastError(), c.error) << c.name;
        EXPECT_EQ(hotkeys.binding(c.action), c.stored) << c.name;
        // Only the case that clears action 1 may leave the region without keys, so in the others
        // this shows that saving one action does not disturb another.
        EXPECT_EQ(hotkeys.binding(1).isEmpty(), c.action == 1) << c.name;  // others unchanged
        const QVariantMap written = defaults().dictionaryForKey(kFloatShortcutsKey);
        if (c.error) {
            EXPECT_TRUE(written.isEmpty()) << c.name;
        } else {
            EXPECT_EQ(written.value(ShortcutActions()[c.action].identifier).toList(), c.stored)
                << c.name;
        }
    }
}

TEST_F(HotkeysTest, aRefusedRegistrationKeepsTheOldBindingRegistered) {
    service.setHeldElsewhere(13, kShiftSuper, true);
    keys();
    // Here the menu and the other actions have no objection; the service itself refuses the keys.
    // The old registration must still be there afterwards, or the action would be left with no
    // working shortcut.
    EXPECT_FALSE(keys().save(0, Key(13, kShiftSuper)));
    EXPECT_EQ(keys().lastError(), QStringLiteral("This shortcut is already in use."));
    EXPECT_EQ(keys().binding(0), DefaultShortcutBindings()[0]);
    EXPECT_TRUE(service.isRegistered(3, kShiftSuper));

    // On success the old keys are released as well as the new ones taken, and the error of the
    // previous try is cleared.
    EXPECT_TRUE(keys().save(0, Key(14, kShiftSuper)));
    EXPECT_FALSE(service.isRegistered(3, kShiftSuper));
    EXPECT_TRUE(service.isRegistered(14, kShiftSuper));
    EXPECT_EQ(keys().lastError(), std::nullopt);
}

// Recording from a window: the key presses of the window, as the window system delivers them.
class RecorderTest : public HotkeysTest {
  protected:
    void SetUp() override {
        // The layout hands the field and the button to the window, which deletes them. The
        // recorder is declared after the window and so is destroyed first, while its window still
        // exists.
        auto* layout = new QVBoxLayout(&window);
        field = new QLineEdit;
        button = new QPushButton(QStringLiteral("Shift+Super+F"));
        layout->addWidget(field);
        layout->addWidget(button);
        window.show();
        field->setFocus();
        // With no scan code lookup, the recorder has to work from the Qt key of the event. The
        // last test passes one in.
        recorder = std::make_unique<ShortcutRecorder>(keys(), nullptr);
        recorder->setWindow(&window);
        recorder->setFinished([this] { ++finished; });
    }
    /// A press and release of a key into a widget, with the shortcut check first, as Qt does.
    static void type(QWidget* into, int qtKey, Qt::KeyboardModifiers modifiers,
                     bool autoRepeat = false, const QString& text = QString()) {
        // Events are sent, not posted, so each has been handled when the call returns and the test
        // can check the result at once.
        QKeyEvent check(QEvent::ShortcutOverride, qtKey, modifiers, text);
        QCoreApplication::sendEvent(into, &check);
        QKeyEvent press(QEvent::KeyPress, qtKey, modifiers, text, autoRepeat);
        QCoreApplication::sendEvent(into, &press);
        QKeyEvent release(QEvent::KeyRelease, qtKey, modifiers);
        QCoreApplication::sendEvent(into, &release);
    }

    QWidget window;
    QLineEdit* field = nullptr;
    QPushButton* button = nullptr;
    std::unique_ptr<ShortcutRecorder> recorder;
    int finished = 0;
};

TEST_F(RecorderTest, recordsTheNextKeyPressOfTheWindow) {
    // The global keys are given up while recording. Otherwise a combination already in use could
    // run its action instead of reaching the window.
    recorder->record(button, 0);
    EXPECT_TRUE(keys().suspended());
    EXPECT_EQ(service.registrationCount(), 0);
    EXPECT_EQ(button->text(), QStringLiteral("Press keys…"));

    type(field, Qt::Key_Shift, Qt::ShiftModifier);                       // a modifier alone waits
    type(field, Qt::Key_W, Qt::ShiftModifier | Qt::MetaModifier, true);  // a repeat is ignored
    EXPECT_TRUE(recorder->recording());
    EXPECT_EQ(finished, 0);
    // The press goes to the field although the button started the recording: the recorder listens
    // to the whole window, wherever the focus is. Saving ends the recording, registers the new
    // keys and resumes the others.
    type(field, Qt::Key_W, Qt::ShiftModifier | Qt::MetaModifier);
    EXPECT_FALSE(recorder->recording());
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(field->text().isEmpty());  // every press was the recorder's
    EXPECT_EQ(keys().binding(0), MakeBinding(13, kShiftSuper, "w"));
    EXPECT_FALSE(keys().suspended());
    EXPECT_TRUE(service.isRegistered(13, kShiftSuper));
    EXPECT_EQ(button->text(), QStringLiteral("Shift+Super+W"));
}

TEST_F(RecorderTest, escapeCancelsAndASecondPressOfTheButtonToo) {
    recorder->record(button, 0);
    type(field, Qt::Key_Escape, {});
    EXPECT_FALSE(recorder->recording());
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(keys().binding(0), DefaultShortcutBindings()[0]);
    EXPECT_EQ(button->text(), QStringLiteral("Shift+Super+F"));

    recorder->record(button, 0);
    // Asking again for the button being recorded cancels instead of starting over. The three
    // registrations show that cancelling resumes the keys too.
    recorder->record(button, 0);
    EXPECT_FALSE(recorder->recording());
    EXPECT_EQ(service.registrationCount(), 3);
}

TEST_F(RecorderTest, aFailureIsKeptForThePageAndKeysOfOtherWindowsPass) {
    QLineEdit elsewhere;
    elsewhere.show();
    recorder->record(button, 2);
    // A key without modifiers in another window is typed as usual and neither ends the recording
    // nor counts as a failed one.
    type(&elsewhere, Qt::Key_A, {}, false, QStringLiteral("a"));
    EXPECT_EQ(elsewhere.text(), QStringLiteral("a"));
    EXPECT_TRUE(recorder->recording());

    // Shift alone is not enough for a global shortcut. The recording ends with the refusal, the
    // old binding stays, and the text is kept until the next recording begins.
    type(field, Qt::Key_A, Qt::ShiftModifier);
    EXPECT_FALSE(recorder->recording());
    EXPECT_EQ(recorder->failure(), QStringLiteral("Use Super, Alt or Ctrl with a key."));
    EXPECT_EQ(keys().binding(2), DefaultShortcutBindings()[2]);
    recorder->record(button, 2);
    EXPECT_EQ(recorder->failure(), std::nullopt);  // a new recording forgets it
}

TEST_F(RecorderTest, theScanCodeNamesTheKeyWhateverItTypes) {
    service.setScanCode(10, 18);  // the "1" key
    // Replaces the recorder made in the setup, so the window has to be set again.
    recorder = std::make_unique<ShortcutRecorder>(
        keys(), [this](quint32 scan) { return service.keyCodeForScanCode(scan); });
    recorder->setWindow(&window);
    recorder->record(button, 3);
    // With Shift held the key arrives as an exclamation mark, and only scan code 10 tells which
    // key it was. The lookup turns 10 into key code 18, and the binding takes its character from
    // that code, so it is stored and shown with `1`.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Exclam, Qt::ShiftModifier | Qt::ControlModifier, 10,
                    0, 0, QStringLiteral("!"));
    QCoreApplication::sendEvent(field, &press);
    EXPECT_EQ(keys().binding(3), MakeBinding(18, kHotkeyShift | kHotkeyControl, "1"));
    EXPECT_EQ(keys().bindingLabel(3), QStringLiteral("Shift+Ctrl+1"));
}

}  // namespace
