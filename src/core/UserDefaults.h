#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <memory>
#include <mutex>

/// The user's typed defaults: a JSON file replaced atomically on every change, with registered
/// fallbacks that are never written. Reads are safe from any thread.
///
/// Until load() has read the file (or found none) nothing is written, so a store that was never
/// loaded cannot overwrite the user's file. Each save reads the file again and writes back what
/// it holds with only this store's own changes applied, so keys written by someone else (another
/// instance, an editor) survive. A change that cannot be written still applies for the rest of
/// the run; the setter then answers false, lastError() says why and problem() tells once.
class UserDefaults : public QObject {
    Q_OBJECT
  public:
    /// A store kept in that file; nothing is read until load().
    explicit UserDefaults(QString filePath, QObject* parent = nullptr);
    ~UserDefaults() override;

    /// Reads the file. Empty on success (also when there is no file yet), else the user-facing
    /// error text: a damaged file is moved aside and the store starts empty; an unreadable file
    /// makes the store read-only.
    QString load();
    /// The file the store reads and writes.
    QString filePath() const;
    /// True when changes are not written (the file could not be read, or load() has not run).
    bool isReadOnly() const;
    /// True when the last load() found a settings file it could not use: damaged (and kept
    /// aside) or unreadable. Someone has used the application before, though no key shows it.
    bool foundUnusableFile() const;

    /// Adds fallback values; they answer reads of keys without a stored value and are never
    /// written. Values of types the store cannot keep are skipped and named in lastError().
    void registerDefaults(const QVariantMap& values);

    /// The stored value, else the registered one, else an invalid QVariant.
    QVariant objectForKey(const QString& key) const;
    /// A boolean or number as a flag; false for anything else ("YES" is a string, not a flag).
    bool boolForKey(const QString& key) const;
    /// A number (reals truncated toward zero) or flag as an integer; 0 for anything else.
    qint64 integerForKey(const QString& key) const;
    /// A number or flag as a real; 0 for anything else.
    double doubleForKey(const QString& key) const;
    /// A string value; empty for anything else.
    QString stringForKey(const QString& key) const;
    /// A date value in UTC; invalid for anything else.
    QDateTime dateForKey(const QString& key) const;
    /// A data value; empty for anything else.
    QByteArray dataForKey(const QString& key) const;
    /// An array value; empty for anything else.
    QVariantList arrayForKey(const QString& key) const;
    /// A dictionary value; empty for anything else.
    QVariantMap dictionaryForKey(const QString& key) const;

    /// Stores a value and writes the file; an invalid QVariant removes the key. False (with
    /// lastError()) when the value's type cannot be stored or the file could not be written.
    bool setObject(const QString& key, const QVariant& value);
    /// Stores a flag.
    bool setBool(const QString& key, bool value);
    /// Stores an integer.
    bool setInteger(const QString& key, qint64 value);
    /// Stores a real.
    bool setDouble(const QString& key, double value);
    /// Stores a string.
    bool setString(const QString& key, const QString& value);
    /// Stores a date (kept in UTC to the millisecond).
    bool setDate(const QString& key, const QDateTime& value);
    /// Removes the stored value, so reads fall back to the registered one.
    bool removeObject(const QString& key);

    /// True when the key has a stored (not merely registered) value.
    bool hasPersistentValue(const QString& key) const;
    /// Number of stored keys.
    int persistentKeyCount() const;
    /// Text of the last failure; empty when none happened yet.
    QString lastError() const;

    /// The process's store: opened on the default path and loaded on first use.
    static UserDefaults& standard();
    /// Replaces the process's store (at start, or in tests); null drops it so that standard()
    /// opens the default path again.
    static void setStandard(std::unique_ptr<UserDefaults> defaults);
    /// $XDG_CONFIG_HOME/overpane/defaults.json.
    static QString defaultFilePath();

  signals:
    /// The value read for the key changed (also when a save brings in another writer's value).
    void changed(const QString& key);
    /// Something about saving the user should hear of: a failed save (only the first of a run of
    /// failures), or a damaged file that a save found and kept aside. The text is for the user.
    void problem(const QString& text);

  private:
    enum class Mode { NotLoaded, Writable, ReadOnly };

    /// What the file holds right now.
    struct Disk {
        enum class State { Missing, Values, Unreadable, Damaged } state = State::Missing;
        QVariantMap values;
        QString reason;  ///< why it could not be read
    };
    /// What a save did, for the signals sent once the lock is released.
    struct Saved {
        bool ok = false;
        QStringList changedKeys;  ///< keys whose read value another writer changed
        QString report;           ///< a problem to tell the user; empty when already told
    };

    Disk readDiskLocked() const;
    QString readFileLocked();
    QString moveAsideLocked();
    Saved writeLocked();
    void announce(const Saved& saved);
    QVariant valueLocked(const QString& key) const;
    void failLocked(const QString& why);

    const QString _filePath;
    mutable std::mutex _lock;
    Mode _mode = Mode::NotLoaded;
    QVariantMap _stored;
    QVariantMap _registered;
    QSet<QString> _pending;  ///< keys set or removed here and not yet written
    bool _failureTold = false;
    bool _unusableFile = false;
    QString _lastError;
};
