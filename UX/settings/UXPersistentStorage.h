// UXPersistentStorage: one dictionary kept under one key of the user's
// defaults, changed read-modify-write, with a change signal and a reset
// signal. The base of the application's two records, "Config" (UXConfig)
// and "PersistentData" (UXPersistentData).
//
//   UXPersistentStorage storage(QStringLiteral("Config"));
//   m_Subscriptions += storage.subscribe([this] { refresh(); }); // now (later turn) and after each write
//   storage.setObject(false, QStringLiteral("SoundEnabled"));
//
// Nothing is cached: every read asks the defaults and every write replaces
// the whole dictionary, synchronizes the defaults at once and fires the
// change signal on a later turn, also when nothing changed. Values the
// defaults read from their file later (a file held by another program at
// start) fire it too. A missing dictionary or key reads as no value.
//
// Main thread only.
#pragma once

#include "base/KRSignal.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <optional>

class KRUserDefaults;

class UXPersistentStorage
{
public:
    using Signal = KRSignal<std::nullptr_t>;

    // Reads and writes nothing yet. The defaults must outlive the record.
    explicit UXPersistentStorage(const QString &userDefaultsKey);
    UXPersistentStorage(const QString &userDefaultsKey, KRUserDefaults &defaults);
    virtual ~UXPersistentStorage();
    UXPersistentStorage(const UXPersistentStorage &) = delete;
    UXPersistentStorage &operator=(const UXPersistentStorage &) = delete;

    QString userDefaultsKey() const { return m_Key; }
    // The stored dictionary, or nothing.
    std::optional<QVariantMap> content() const;
    // The value under the key, or an invalid QVariant.
    QVariant objectForKey(const QString &key) const;
    // An invalid value removes the key.
    void setObject(const QVariant &value, const QString &key);
    void removeObjectForKey(const QString &key);
    // Stores an empty dictionary, then fires the reset signal on a later turn
    // (after the change signal).
    virtual void removeAllObjects();
    // Read, change, store the whole dictionary, synchronize, fire the change
    // signal on a later turn.
    void update(const std::function<void(QVariantMap &content)> &change);

    // The change signal; the new slot is also fired once on a later turn.
    // Takes callback(slot, object), callback(object) or callback().
    template <class F>
    Signal::SlotPtr subscribe(F &&callback)
    {
        auto slot = m_Signal.subscribe(std::forward<F>(callback));
        slot->fireAsync(nullptr);
        return slot;
    }
    // The reset signal; no first call.
    template <class F>
    Signal::SlotPtr subscribeToRemoveAllObjects(F &&callback)
    {
        return m_ResetSignal.subscribe(std::forward<F>(callback));
    }

    Signal &signal() { return m_Signal; }
    Signal &resetSignal() { return m_ResetSignal; }

protected:
    KRUserDefaults &userDefaults() const { return *m_Defaults; }

    // Typed values: the default when the key is absent.
    bool boolForKey(const QString &key, bool defaultValue) const;
    double doubleForKey(const QString &key, double defaultValue) const;
    // Stores only a value that differs from what the getter gives now (any
    // comparison with NaN counts as different).
    void setBoolForKey(bool value, const QString &key, bool defaultValue);
    void setDoubleForKey(double value, const QString &key, double defaultValue);

private:
    const QString m_Key;
    KRUserDefaults *m_Defaults;
    Signal m_Signal;
    Signal m_ResetSignal;
    KRSubscriptions m_DefaultsSlot;
};

namespace UX {

// A stored number as an unsigned integer: NaN and negative values give 0,
// values past the range its maximum; nothing for a value that is no number.
std::optional<quint64> unsignedValue(const QVariant &value);
// Seconds (double) as whole milliseconds, the fraction cut off: NaN and
// negative values give 0, values past the range its maximum.
quint32 millisecondsFromSeconds32(double seconds);
quint64 millisecondsFromSeconds64(double seconds);

} // namespace UX
