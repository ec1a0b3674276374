#pragma once

#include <QList>
#include <QRectF>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

/// One remembered source: a flat dictionary of storable values (strings, numbers, arrays) that
/// survives a restart. Its keys are the kHistory* names below.
using OVHistoryEntry = QVariantMap;

/// Fresh random identity of an entry, upper-case and hyphenated (36 characters).
inline const QString kHistoryID = QStringLiteral("id");
/// Source kind, 0 to 4.
inline const QString kHistoryKind = QStringLiteral("kind");
/// Source name, or the kind's title.
inline const QString kHistoryName = QStringLiteral("name");
/// Source size in points: [width, height].
inline const QString kHistorySize = QStringLiteral("size");
/// Crop in the rectangle text form ("{{x, y}, {w, h}}").
inline const QString kHistoryCrop = QStringLiteral("crop");
/// The login token of the session that made the entry, or "".
inline const QString kHistoryLogin = QStringLiteral("login");
/// Window number (window-based entries).
inline const QString kHistoryWindow = QStringLiteral("wid");
/// Process id of the owning application (window-based and application entries).
inline const QString kHistoryPID = QStringLiteral("pid");
/// Process token of that process, or "".
inline const QString kHistoryProcess = QStringLiteral("process");
/// Bundle identifier (WM_CLASS class) of that application, or "".
inline const QString kHistoryBundle = QStringLiteral("bundle");
/// The application's executable (application entries), or "".
inline const QString kHistoryPath = QStringLiteral("path");
/// Display number (display-based entries).
inline const QString kHistoryDisplayID = QStringLiteral("did");
/// Display UUID, or "".
inline const QString kHistoryDisplay = QStringLiteral("display");
/// Desktop number, when the source had one.
inline const QString kHistorySpace = QStringLiteral("space");
/// The desktop's UUID, or "".
inline const QString kHistorySpaceUUID = QStringLiteral("spaceUUID");
/// The capture service's grant of the display (a desktop portal restore token); kept only
/// while there is one.
inline const QString kHistoryRestoreToken = QStringLiteral("restoreToken");
/// The lasting name of a window granted in the system's own chooser (such entries name no
/// window or display; the restore token shows them again).
inline const QString kHistoryGrant = QStringLiteral("grant");
/// True when the float lets clicks through (kept only while it does).
inline const QString kHistoryClickThrough = QStringLiteral("clickThrough");
/// The identity key: two entries with equal keys stand for the same source.
inline const QString kHistoryKey = QStringLiteral("key");

/// The limits the user may choose, in menu order: 0 (off), 5, 10, 20, 50.
const QList<qint64>& OVHistoryLimits();
/// The limit used when none, or one outside OVHistoryLimits, is stored.
inline constexpr qint64 kDefaultHistoryLimit = 10;

/// True when two identity keys (or elements of them) are equal: same type family element by
/// element, texts by content, numbers by value, arrays element by element. A text never equals
/// a number.
bool SameIdentity(const QVariant& a, const QVariant& b);

/// True when a stored value is a well-formed entry: a dictionary whose required keys have their
/// types ("id", "name", "crop", "login" texts; "key" an array; "size" two numbers; "kind" a
/// number from 0 to 4) and whose optional keys, where present, too ("clickThrough" a truth
/// value).
bool IsValidHistoryEntry(const QVariant& value);

/// The integer value of an entry's number field, truncated; 0 when it is not a number.
qint64 HistoryInteger(const OVHistoryEntry& entry, const QString& key);

/// A rectangle in the text form "{{x, y}, {w, h}}", numbers in their shortest decimal form.
QString HistoryRectText(const QRectF& rect);

/// Reads the rectangle text form leniently: the first four numbers found in the text, in order
/// x, y, width, height; missing ones are 0 (so "" and garbage give the empty rectangle).
QRectF HistoryRectFromText(const QString& text);

/// An entry as scripts are shown it: a kept grant only says that there is one (true), since
/// whoever holds the token may share the screen again without asking the user.
QVariantMap HistoryEntryForListing(const QVariantMap& entry);
