// What other clients publish is read within bounds: huge desktop counts, duplicated window lists
// and long titles on a real X server, and the plain rules behind them.

#include "X11TestSupport.h"

#include "platform/x11/X11Desktops.h"
#include "platform/x11/X11WindowReader.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

/// Sets a root window property for the test's life and puts the old value back afterwards.
class RootPropertyOverride {
  public:
    // Saves the old value before writing the new one. The connection is held by reference and must
    // outlive this object.
    RootPropertyOverride(const X11Connection& x, xcb_atom_t property, xcb_atom_t type,
                         uint8_t format, const void* data, uint32_t items)
        : _x(x), _property(property) {
        // The length counts 4-byte units, so up to 4 MiB of the old value is fetched. Any type is
        // accepted, since the type must be restored as well.
        xcb_get_property_reply_t* old = xcb_get_property_reply(
            x.xcb(),
            xcb_get_property(x.xcb(), 0, x.root(), property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20),
            nullptr);
        // A reply of type NONE means the property did not exist. The destructor then deletes it
        // instead of writing an empty one.
        if (old != nullptr && old->type != XCB_ATOM_NONE) {
            _had = true;
            _type = old->type;
            _format = old->format;
            const auto* bytes = static_cast<const char*>(xcb_get_property_value(old));
            _value.assign(bytes, bytes + xcb_get_property_value_length(old));
        }
        std::free(old);
        set(type, format, data, items);
    }
    // The server wants a count of items, not bytes: 8 saved bytes of format 32 go back as 8 / (32
    // / 8) = 2 items. A property that was absent before is removed.
    ~RootPropertyOverride() {
        if (_had) {
            set(_type, _format, _value.data(), uint32_t(_value.size() / (_format / 8)));
        } else {
            xcb_delete_property(_x.xcb(), _x.root(), _property);
            roundTrip();
        }
    }

  private:
    void set(xcb_atom_t type, uint8_t format, const void* data, uint32_t items) {
        xcb_change_property(_x.xcb(), XCB_PROP_MODE_REPLACE, _x.root(), _property, type, format,
                            items, data);
        roundTrip();
    }
    // Changing a property has no reply and may wait in the output buffer. The server handles a
    // connection's requests in order, so once this later request is answered, the change is
    // visible to other clients too.
    void roundTrip() {
        std::free(xcb_get_input_focus_reply(_x.xcb(), xcb_get_input_focus(_x.xcb()), nullptr));
    }

    const X11Connection& _x;
    xcb_atom_t _property;
    bool _had = false;
    xcb_atom_t _type = XCB_ATOM_NONE;
    uint8_t _format = 8;
    std::vector<char> _value;
};

// Uses two connections: the platform under test reads through its own, while the tests publish odd
// values through `x`. An ASSERT that fails in SetUp keeps the test body from running.
class X11BoundsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform = ConnectOrDie();
        x = X11Connection::open(QString());
        ASSERT_TRUE(x);
    }

    std::unique_ptr<Platform> platform;
    std::shared_ptr<X11Connection> x;
};

}  // namespace

TEST(X11BoundRules, desktopCountIsNoneForZeroAndCappedAtTheLimit) {
    EXPECT_EQ(X11DesktopCount(std::nullopt), std::nullopt);
    // Zero desktops is treated like a missing property, not as a count.
    EXPECT_EQ(X11DesktopCount(0u), std::nullopt);
    EXPECT_EQ(X11DesktopCount(3u), 3u);
    EXPECT_EQ(X11DesktopCount(kX11MaxDesktops), kX11MaxDesktops);
    EXPECT_EQ(X11DesktopCount(2000000u), kX11MaxDesktops);
    EXPECT_EQ(X11DesktopCount(UINT32_MAX), kX11MaxDesktops);
}

TEST(X11BoundRules, clientListKeepsEachWindowOnceAtItsFrontmostPlace) {
    // Bottom first, as published: 1 is under 2, which is under the second 1.
    EXPECT_EQ(X11DistinctFrontFirst({1, 2, 3, 1, 0, 3}), (std::vector<WindowID>{3, 1, 2}));

    std::vector<uint32_t> many(3 * kX11MaxClientWindows);
    for (std::size_t i = 0; i < many.size(); ++i) {
        // With M as the limit, the ids run 1 to 2M and then 1 to M again. That is twice as many
        // distinct windows as allowed, and the frontmost is M, so the cut has to fall on the
        // windows at the back.
        many[i] = uint32_t(i % (2 * kX11MaxClientWindows)) + 1;
    }
    const std::vector<WindowID> kept = X11DistinctFrontFirst(many);
    ASSERT_EQ(kept.size(), kX11MaxClientWindows);
    EXPECT_EQ(kept.front(), many.back());
}

TEST(X11BoundRules, cutTextEndsAtACharacterBoundary) {
    struct Case {
        QByteArray text;
        bool truncated;
        QByteArray expected;
    } cases[] = {
        {"abc", true, "abc"},
        {"ab\xC3", true, "ab"},              // lead byte of a two-byte character
        {"ab\xC3\xA9", true, "ab\xC3\xA9"},  // whole two-byte character
        {"a\xE2\x82", true, "a"},            // two of three bytes
        {"a\xF0\x9F\x98", true, "a"},        // three of four bytes
        {"a\xF0\x9F\x98\x80", true, "a\xF0\x9F\x98\x80"},
        {"ab\xC3", false, "ab\xC3"},     // not cut: left for the decoder
        {"\x80\x80", true, "\x80\x80"},  // no lead byte at all
    };
    for (const Case& c : cases) {
        // Printed as hex because several of these texts are not valid UTF-8.
        EXPECT_EQ(X11WholeUtf8(c.text, c.truncated), c.expected) << c.text.toHex().toStdString();
    }
}

TEST(X11BoundRules, desktopNamesStopAtTheDesktopLimit) {
    QByteArray value;
    // Needs at least as many names as the limit for the size below to hold. Numbering starts at 0,
    // so the last name kept is the limit less one.
    for (int i = 0; i < 500; ++i) {
        value += "D" + QByteArray::number(i) + '\0';
    }
    const QStringList names = X11DesktopNames(value);
    ASSERT_EQ(names.size(), qsizetype(kX11MaxDesktops));
    EXPECT_EQ(names.last(), QStringLiteral("D%1").arg(kX11MaxDesktops - 1));
}

TEST_F(X11BoundsTest, hugeDesktopCountReadsAsTheLimit) {
    const uint32_t huge = 2000000;
    RootPropertyOverride count(*x, x->atom(X11Atom::NetNumberOfDesktops), XCB_ATOM_CARDINAL, 32,
                               &huge, 1);
    // The names are far too many as well, so capping the count alone would still leave a long list
    // to go through. Each ends in a zero byte, so the length is passed explicitly.
    QByteArray names;
    for (int i = 0; i < 100000; ++i) {
        names += "Desk " + QByteArray::number(i) + '\0';
    }
    RootPropertyOverride nameList(*x, x->atom(X11Atom::NetDesktopNames),
                                  x->atom(X11Atom::Utf8String), 8, names.constData(),
                                  uint32_t(names.size()));

    // Fault: a client's 2000000 desktops were believed, costing seconds and gigabytes.
    ASSERT_EQ(X11Desktops(x).count(), kX11MaxDesktops);
    // The same bound seen through the window server, where each display gets a list of spaces.
    WindowServer& ws = platform->windowServer();
    const QVariantList displays = ws.copyManagedDisplaySpaces(ws.mainConnectionID());
    ASSERT_FALSE(displays.isEmpty());
    for (const QVariant& display : displays) {
        const QVariantList spaces = display.toMap().value(QStringLiteral("Spaces")).toList();
        ASSERT_EQ(spaces.size(), qsizetype(kX11MaxDesktops));
        EXPECT_EQ(spaces.last().toMap().value(QStringLiteral("name")).toString(),
                  QStringLiteral("Desk %1").arg(kX11MaxDesktops - 1));
    }
}

TEST_F(X11BoundsTest, duplicatedClientListAndLongTitleAreReadOnceAndCut) {
    TestWindow window({"--title", "Bounded", "--geometry", "120x90+40+40"});
    ASSERT_NE(window.id(), 0u);

    // A title far past the read limit whose limit falls inside a two-byte character.
    QByteArray title = "a";
    // After the single `a`, each two-byte character starts at an odd offset, so a cut after an
    // even number of bytes leaves a lone lead byte. The loop ends at 614401 bytes.
    while (title.size() < 600 * 1024) {
        title += "\xC3\xA9";
    }
    // Larger than a core X request can be, so this needs the server's BIG-REQUESTS extension. It
    // is not waited for here: the override below makes a round trip on the same connection, which
    // carries this change along.
    xcb_change_property(x->xcb(), XCB_PROP_MODE_REPLACE, window.id(), x->atom(X11Atom::NetWmName),
                        x->atom(X11Atom::Utf8String), 8, uint32_t(title.size()), title.constData());
    const std::vector<uint32_t> duplicated(65536, uint32_t(window.id()));
    RootPropertyOverride stacking(*x, x->atom(X11Atom::NetClientListStacking), XCB_ATOM_WINDOW, 32,
                                  duplicated.data(), uint32_t(duplicated.size()));

    // Fault: every one of 65,536 copies of an id was read in full, long title and all.
    ASSERT_EQ(X11WindowReader(x).clientsFrontFirst(), std::vector<WindowID>{window.id()});

    const std::vector<WindowRow> rows =
        platform->windowServer().windowList(kWindowListOptionAll, 0);
    // Counted by id, since the list may hold other windows of the session.
    const auto count = std::count_if(rows.begin(), rows.end(),
                                     [&](const WindowRow& r) { return r.number == window.id(); });
    ASSERT_EQ(count, 1);
    const auto row = std::find_if(rows.begin(), rows.end(),
                                  [&](const WindowRow& r) { return r.number == window.id(); });
    ASSERT_TRUE(row->name.has_value());
    const QString name = *row->name;
    // X measures property reads in 4-byte units, hence the factor of 4.
    EXPECT_LE(name.toUtf8().size(), qsizetype(kX11TextLongLength * 4));
    // Guards against the opposite error, a title dropped or cut to almost nothing.
    EXPECT_GT(name.size(), 1000);
    // A character cut in half would be decoded as the replacement character.
    EXPECT_FALSE(name.contains(QChar::ReplacementCharacter));
    EXPECT_TRUE(name.startsWith(QStringLiteral("a\u00E9\u00E9")));
}
