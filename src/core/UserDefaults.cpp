/*
 * Keeps typed settings in a JSON file, layered over registered defaults that stay in memory.
 * load() fills _stored from the file and decides whether saving is allowed; each setter updates
 * _stored, notes the key in _pending and writes at once. A write rereads the file under a lock
 * file and applies only the pending keys, so several instances can share it. Methods ending in
 * "Locked" expect the caller to hold _lock. Signals are emitted after it is released, so a slot
 * may call back into the store.
 */
#include "core/UserDefaults.h"

#include "core/UserDefaultsCodec.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>
#include <chrono>
#include <cmath>
#include <limits>

namespace {

// The process's one store, as the platform's shared defaults object is one per process.
struct StandardSlot {
    // Guards the pointer below, not the settings; each store has its own lock for those.
    std::mutex lock;
    std::unique_ptr<UserDefaults> defaults;
};

StandardSlot& Standard() {
    // Built on first use, which C++ makes safe when several threads arrive together.
    static StandardSlot slot;
    return slot;
}

// Values compare by their typed encoding, so 1 and 1.0 (or [1] and [1.0]) differ.
bool SameValue(const QVariant& a, const QVariant& b) {
    // A missing value equals only another missing value, and does not reach the encoder.
    if (!a.isValid() || !b.isValid()) {
        return a.isValid() == b.isValid();
    }
    return EncodeDefaultValue(a) == EncodeDefaultValue(b);
}

// Lists keys that were changed, removed or added. From {a: 1, b: 2} to {b: 3, c: 4} the first loop
// finds a and b, because a missing key reads as an invalid value, and the second adds c.
QStringList ChangedKeys(const QVariantMap& before, const QVariantMap& after) {
    QStringList keys;
    for (auto it = before.constBegin(); it != before.constEnd(); ++it) {
        if (!SameValue(it.value(), after.value(it.key()))) {
            keys.append(it.key());
        }
    }
    for (auto it = after.constBegin(); it != after.constEnd(); ++it) {
        if (!before.contains(it.key())) {
            keys.append(it.key());
        }
    }
    return keys;
}

}  // namespace

UserDefaults::UserDefaults(QString filePath, QObject* parent)
    : QObject(parent), _filePath(std::move(filePath)) {}

UserDefaults::~UserDefaults() = default;

QString UserDefaults::filePath() const {
    return _filePath;
}

// A store whose file has not been loaded yet counts as read-only too.
bool UserDefaults::isReadOnly() const {
    std::lock_guard guard(_lock);
    return _mode != Mode::Writable;
}

bool UserDefaults::foundUnusableFile() const {
    std::lock_guard guard(_lock);
    return _unusableFile;
}

QString UserDefaults::load() {
    QStringList changedKeys;
    QString error;
    {
        std::lock_guard guard(_lock);
        // Inserting the stored map over the registered one gives what readers see. Comparing those
        // views before and after means a key whose stored value merely equals its default is not
        // announced.
        QVariantMap effectiveBefore = _registered;
        effectiveBefore.insert(_stored);
        error = readFileLocked();
        QVariantMap effectiveAfter = _registered;
        effectiveAfter.insert(_stored);
        changedKeys = ChangedKeys(effectiveBefore, effectiveAfter);
        if (!error.isEmpty()) {
            _lastError = error;
        }
    }
    for (const QString& key : changedKeys) {
        emit changed(key);
    }
    return error;
}

UserDefaults::Disk UserDefaults::readDiskLocked() const {
    Disk disk;
    if (!QFileInfo::exists(_filePath)) {
        return disk;
    }
    QFile file(_filePath);
    if (QFileInfo(_filePath).isDir() || !file.open(QIODevice::ReadOnly)) {
        disk.state = Disk::State::Unreadable;
        disk.reason =
            QFileInfo(_filePath).isDir() ? QStringLiteral("it is a folder") : file.errorString();
        return disk;
    }
    const QByteArray bytes = file.readAll();
    // A failed read must not go on to the parser: the partial bytes would look damaged, and an
    // intact file would be moved aside.
    if (file.error() != QFileDevice::NoError) {
        disk.state = Disk::State::Unreadable;
        disk.reason = file.errorString();
        return disk;
    }
    file.close();

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    std::optional<QVariantMap> values;
    // Valid JSON that is not an object, or that the decoder refuses, counts as damaged just like a
    // syntax error.
    if (parseError.error == QJsonParseError::NoError && document.isObject()) {
        values = DecodeDefaultsFile(document.object());
    }
    if (!values) {
        disk.state = Disk::State::Damaged;
        return disk;
    }
    disk.state = Disk::State::Values;
    disk.values = *values;
    return disk;
}

// Replaces the in-memory state with the file's, so changes that were set but not yet saved are
// dropped. The answer is empty when the file is missing or good, otherwise a text for the user.
QString UserDefaults::readFileLocked() {
    _stored.clear();
    _pending.clear();
    _failureTold = false;
    const Disk disk = readDiskLocked();
    _unusableFile = disk.state == Disk::State::Unreadable || disk.state == Disk::State::Damaged;
    switch (disk.state) {
        // Having no file is the normal first start: nothing is stored and saving is allowed, which
        // creates the file.
        case Disk::State::Missing:
            _mode = Mode::Writable;
            return {};
        case Disk::State::Unreadable:
            // Writing now would replace settings we could not see: keep the file as it is. The
            // user hears of it from this answer, so failed saves need not tell again.
            _mode = Mode::ReadOnly;
            _failureTold = true;
            return QStringLiteral(
                       "Overpane could not read its settings file %1 (%2). It uses its default "
                       "settings for now and will not save changes until the file can be read.")
                .arg(QDir::toNativeSeparators(_filePath), disk.reason);
        case Disk::State::Damaged: {
            const QString report = moveAsideLocked();
            // If the move failed, the report already says that changes will not be saved, so the
            // first failed save need not repeat it.
            _failureTold = _mode == Mode::ReadOnly;
            return report;
        }
        case Disk::State::Values:
            break;
    }
    _stored = disk.values;
    _mode = Mode::Writable;
    return {};
}

QString UserDefaults::moveAsideLocked() {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = _filePath + QStringLiteral(".damaged-") + stamp;
    // Tries the plain stamp first, then the endings "-2" to "-999", so several damaged files
    // within one second are all kept.
    for (int attempt = 2; QFileInfo::exists(aside) && attempt < 1000; ++attempt) {
        aside = _filePath + QStringLiteral(".damaged-") + stamp + QLatin1Char('-') +
                QString::number(attempt);
    }
    // The first test catches the case where every name was taken.
    if (QFileInfo::exists(aside) || !QFile::rename(_filePath, aside)) {
        // It cannot be kept aside, so it must not be overwritten either.
        _mode = Mode::ReadOnly;
        return QStringLiteral(
                   "Overpane's settings file %1 is damaged and could not be moved aside. It uses "
                   "its default settings for now and will not save changes.")
            .arg(QDir::toNativeSeparators(_filePath));
    }
    _mode = Mode::Writable;
    return QStringLiteral(
               "Overpane's settings file was damaged. It has been kept as %1 and Overpane starts "
               "with its default settings.")
        .arg(QDir::toNativeSeparators(aside));
}

// Saves the pending changes and returns what to announce once the lock is released. On failure
// _stored and _pending keep the change, so the next successful write carries it along.
UserDefaults::Saved UserDefaults::writeLocked() {
    Saved saved;
    // Each failure goes to _lastError, but only the first of a series fills the report. This keeps
    // a user who changes ten settings on a full disk from being told ten times.
    const auto fail = [&](const QString& why) {
        failLocked(why);
        if (!_failureTold) {
            _failureTold = true;
            saved.report = why;
        }
        return saved;
    };
    if (_mode == Mode::NotLoaded) {
        return fail(
            QStringLiteral("Settings are not saved because the settings file has not been "
                           "read yet."));
    }
    if (_mode == Mode::ReadOnly) {
        return fail(QStringLiteral("Settings are not saved because the settings file %1 could not "
                                   "be read.")
                        .arg(QDir::toNativeSeparators(_filePath)));
    }
    const QFileInfo info(_filePath);
    if (!QDir().mkpath(info.absolutePath())) {
        return fail(QStringLiteral("Overpane could not save its settings: the folder %1 cannot be "
                                   "made.")
                        .arg(QDir::toNativeSeparators(info.absolutePath())));
    }

    // Another instance saving at the same moment must not slip its write between our read and
    // our replace. Without the lock (a folder we cannot write) the save below fails anyway.
    QLockFile guard(_filePath + QStringLiteral(".lock"));
    guard.setStaleLockTime(std::chrono::seconds(10));
    // This waits up to five seconds with _lock held, so other threads that read or set values wait
    // as well.
    if (!guard.tryLock(std::chrono::seconds(5)) && guard.error() == QLockFile::LockFailedError) {
        return fail(QStringLiteral("Overpane could not save its settings to %1: another program "
                                   "keeps it locked.")
                        .arg(QDir::toNativeSeparators(_filePath)));
    }

    // Write back what the file holds now, with only this store's own changes applied.
    const Disk disk = readDiskLocked();
    QVariantMap merged;
    QString damagedReport;
    switch (disk.state) {
        case Disk::State::Missing:
            break;
        case Disk::State::Values:
            merged = disk.values;
            break;
        case Disk::State::Unreadable:
            return fail(QStringLiteral("Overpane could not save its settings: the settings file %1 "
                                       "cannot be read (%2), so it is left as it is.")
                            .arg(QDir::toNativeSeparators(_filePath), disk.reason));
        case Disk::State::Damaged:
            // Kept aside like at load; what this store last saw stands in for its contents.
            // A file that cannot be moved aside is not replaced, yet a later save may try again.
            damagedReport = moveAsideLocked();
            if (_mode != Mode::Writable) {
                _mode = Mode::Writable;
                return fail(damagedReport);
            }
            // These values already include the pending changes, so applying them again below
            // alters nothing.
            merged = _stored;
            break;
    }
    // If the file holds {a: 1, b: 2} and only b was set here, to 5, the result is {a: 1, b: 5},
    // and a value another instance wrote for a survives. A pending key that is absent from _stored
    // was removed here, so it is removed from the file's values too.
    for (const QString& key : std::as_const(_pending)) {
        auto stored = _stored.constFind(key);
        if (stored != _stored.constEnd()) {
            merged.insert(key, stored.value());
        } else {
            merged.remove(key);
        }
    }

    QSaveFile file(_filePath);
    const QByteArray bytes = QJsonDocument(EncodeDefaultsFile(merged)).toJson();
    // QSaveFile writes to a temporary file and replaces the real one in commit(). An error at any
    // of these steps therefore leaves the old settings in place.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        return fail(QStringLiteral("Overpane could not save its settings to %1 (%2).")
                        .arg(QDir::toNativeSeparators(_filePath), file.errorString()));
    }

    // _stored already contains this store's own change, so the difference shows only what came in
    // from the file. The setter announces its own key itself.
    QVariantMap effectiveBefore = _registered;
    effectiveBefore.insert(_stored);
    _stored = merged;
    _pending.clear();
    QVariantMap effectiveAfter = _registered;
    effectiveAfter.insert(_stored);
    saved.changedKeys = ChangedKeys(effectiveBefore, effectiveAfter);
    saved.ok = true;
    if (!damagedReport.isEmpty()) {
        // Saved, but the user should know the damaged file was kept aside.
        _lastError = damagedReport;
        saved.report = damagedReport;
    }
    // A success ends the series, so the next failure is told again.
    _failureTold = false;
    return saved;
}

// Must run without _lock held, as slots may call the store. Changes written by other instances are
// announced first, then the problem, if there is one.
void UserDefaults::announce(const Saved& saved) {
    for (const QString& key : saved.changedKeys) {
        emit changed(key);
    }
    if (!saved.report.isEmpty()) {
        emit problem(saved.report);
    }
}

// Only records the text; whether the user is told is up to the caller.
void UserDefaults::failLocked(const QString& why) {
    _lastError = why;
}

// Defaults are kept in memory and not written to the file. A value that cannot be normalised is
// skipped and noted in lastError(), while the others are still registered.
void UserDefaults::registerDefaults(const QVariantMap& values) {
    QStringList changedKeys;
    {
        std::lock_guard guard(_lock);
        for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
            const NormalizedDefault normal = NormalizeDefaultValue(it.value());
            if (!normal.error.isEmpty()) {
                failLocked(QStringLiteral("The default for \"%1\" was not registered: %2.")
                               .arg(it.key(), normal.error));
                continue;
            }
            const QVariant before = valueLocked(it.key());
            _registered.insert(it.key(), normal.value);
            // A stored value hides the default, so a new default for such a key changes nothing
            // that readers see and is not announced.
            if (!SameValue(before, valueLocked(it.key()))) {
                changedKeys.append(it.key());
            }
        }
    }
    for (const QString& key : changedKeys) {
        emit changed(key);
    }
}

// The stored value comes first, then the registered default; with neither, the result is an
// invalid QVariant.
QVariant UserDefaults::valueLocked(const QString& key) const {
    auto stored = _stored.constFind(key);
    if (stored != _stored.constEnd()) {
        return stored.value();
    }
    return _registered.value(key);
}

QVariant UserDefaults::objectForKey(const QString& key) const {
    std::lock_guard guard(_lock);
    return valueLocked(key);
}

// Numbers count as true unless they are zero. Text is not interpreted, so a stored "true" gives
// false, as a missing key does.
bool UserDefaults::boolForKey(const QString& key) const {
    const QVariant value = objectForKey(key);
    switch (value.typeId()) {
        case QMetaType::Bool:
            return value.toBool();
        case QMetaType::LongLong:
            return value.toLongLong() != 0;
        case QMetaType::Double:
            return value.toDouble() != 0.0;
        default:
            return false;
    }
}

qint64 UserDefaults::integerForKey(const QString& key) const {
    const QVariant value = objectForKey(key);
    switch (value.typeId()) {
        case QMetaType::Bool:
            return value.toBool() ? 1 : 0;
        case QMetaType::LongLong:
            return value.toLongLong();
        case QMetaType::Double: {
            // Saturate instead of overflowing on reals beyond the integer range.
            const double real = std::trunc(value.toDouble());
            // As a double this constant rounds up to 2^63, one above the largest qint64, so the
            // comparison must include equality: casting that value would overflow.
            if (real >= 9223372036854775807.0) {
                return std::numeric_limits<qint64>::max();
            }
            if (real <= -9223372036854775808.0) {
                return std::numeric_limits<qint64>::min();
            }
            return static_cast<qint64>(real);
        }
        default:
            return 0;
    }
}

double UserDefaults::doubleForKey(const QString& key) const {
    const QVariant value = objectForKey(key);
    switch (value.typeId()) {
        case QMetaType::Bool:
            return value.toBool() ? 1.0 : 0.0;
        case QMetaType::LongLong:
            // Beyond 2^53 a double cannot hold every integer, so large values may be rounded.
            return static_cast<double>(value.toLongLong());
        case QMetaType::Double:
            return value.toDouble();
        default:
            return 0.0;
    }
}

// No conversion between types: a stored number gives an empty string here. The date, data, array
// and dictionary getters below follow the same rule.
QString UserDefaults::stringForKey(const QString& key) const {
    const QVariant value = objectForKey(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

QDateTime UserDefaults::dateForKey(const QString& key) const {
    const QVariant value = objectForKey(key);
    return value.typeId() == QMetaType::QDateTime ? value.toDateTime() : QDateTime();
}

QByteArray UserDefaults::dataForKey(const QString& key) const {
    const QVariant value = objectForKey(key);
    return value.typeId() == QMetaType::QByteArray ? value.toByteArray() : QByteArray();
}

QVariantList UserDefaults::arrayForKey(const QString& key) const {
    const QVariant value = objectForKey(key);
    return value.typeId() == QMetaType::QVariantList ? value.toList() : QVariantList();
}

QVariantMap UserDefaults::dictionaryForKey(const QString& key) const {
    const QVariant value = objectForKey(key);
    return value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}

bool UserDefaults::setObject(const QString& key, const QVariant& value) {
    // Setting an invalid value means removing the key, which brings its registered default back
    // into view.
    if (!value.isValid()) {
        return removeObject(key);
    }
    const NormalizedDefault normal = NormalizeDefaultValue(value);
    Saved saved;
    bool changedValue = false;
    {
        std::lock_guard guard(_lock);
        if (!normal.error.isEmpty()) {
            failLocked(
                QStringLiteral("The setting \"%1\" was not saved: %2.").arg(key, normal.error));
            return false;
        }
        auto stored = _stored.constFind(key);
        // Compared with the stored value and not with the default. Setting a key to its default
        // still stores it, so a later change of the default no longer affects that key.
        if (stored != _stored.constEnd() && SameValue(stored.value(), normal.value)) {
            return true;
        }
        const QVariant before = valueLocked(key);
        _stored.insert(key, normal.value);
        _pending.insert(key);
        // Decided before the write and independent of it: readers see the new value even when
        // saving fails. The returned false then means only that the file was not updated.
        changedValue = !SameValue(before, normal.value);
        saved = writeLocked();
    }
    if (changedValue) {
        emit changed(key);
    }
    announce(saved);
    return saved.ok;
}

bool UserDefaults::setBool(const QString& key, bool value) {
    return setObject(key, value);
}

bool UserDefaults::setInteger(const QString& key, qint64 value) {
    return setObject(key, QVariant::fromValue(value));
}

bool UserDefaults::setDouble(const QString& key, double value) {
    return setObject(key, value);
}

bool UserDefaults::setString(const QString& key, const QString& value) {
    return setObject(key, value);
}

bool UserDefaults::setDate(const QString& key, const QDateTime& value) {
    return setObject(key, value);
}

bool UserDefaults::removeObject(const QString& key) {
    Saved saved;
    bool changedValue = false;
    {
        std::lock_guard guard(_lock);
        // With nothing stored there is nothing to save, even if a default is registered for the
        // key.
        if (!_stored.contains(key)) {
            return true;
        }
        const QVariant before = valueLocked(key);
        _stored.remove(key);
        _pending.insert(key);
        // Removal uncovers the default. A stored 5 over a default of 3 now reads 3 and is
        // announced; a stored 3 over the same default is removed without a signal.
        changedValue = !SameValue(before, valueLocked(key));
        saved = writeLocked();
    }
    if (changedValue) {
        emit changed(key);
    }
    announce(saved);
    return saved.ok;
}

bool UserDefaults::hasPersistentValue(const QString& key) const {
    std::lock_guard guard(_lock);
    // Registered defaults do not count, so a key can be readable and still give false.
    return _stored.contains(key);
}

int UserDefaults::persistentKeyCount() const {
    std::lock_guard guard(_lock);
    return static_cast<int>(_stored.size());
}

QString UserDefaults::lastError() const {
    std::lock_guard guard(_lock);
    return _lastError;
}

QString UserDefaults::defaultFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/overpane/defaults.json");
}

UserDefaults& UserDefaults::standard() {
    StandardSlot& slot = Standard();
    // Held through creation and loading, so threads that arrive together get the same, fully
    // loaded store.
    std::lock_guard guard(slot.lock);
    if (!slot.defaults) {
        auto defaults = std::make_unique<UserDefaults>(defaultFilePath());
        // The first caller may be a worker thread; the store's signals belong to the main thread.
        if (QCoreApplication::instance() != nullptr &&
            QThread::currentThread() != QCoreApplication::instance()->thread()) {
            // An object can only be moved by the thread it currently belongs to, so its creator
            // does this before other threads can reach it.
            defaults->moveToThread(QCoreApplication::instance()->thread());
        }
        defaults->load();  // a failure is kept in lastError() for the application to show
        slot.defaults = std::move(defaults);
    }
    // The reference outlives the slot's lock. It stays valid only until setStandard() replaces the
    // store, so callers must not keep it across that.
    return *slot.defaults;
}

void UserDefaults::setStandard(std::unique_ptr<UserDefaults> defaults) {
    StandardSlot& slot = Standard();
    // Declared outside the block so that the old store is destroyed after the slot's lock is
    // released; its destruction can then not block on or re-enter that lock. Passing null empties
    // the slot, and the next standard() call builds a new store from the default path.
    std::unique_ptr<UserDefaults> previous;
    {
        std::lock_guard guard(slot.lock);
        previous = std::move(slot.defaults);
        slot.defaults = std::move(defaults);
    }
}
