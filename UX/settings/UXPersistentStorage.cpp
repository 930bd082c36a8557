/*
 * Keeps a dictionary inside one defaults entry and turns loosely typed stored values into usable
 * ones. The setters and removers are small edits passed to update(), the single place that writes,
 * so the same sequence of steps holds for them alike. Reads go from content() through
 * objectForKey() to the typed getters, which supply a default. The number helpers at the end hold
 * no state; they bring doubles and variants into an unsigned range before the cast.
 */
#include "UX/settings/UXPersistentStorage.h"

#include "platform/KRUserDefaults.h"

#include <cmath>
#include <limits>

UXPersistentStorage::UXPersistentStorage(const QString &userDefaultsKey)
    : UXPersistentStorage(userDefaultsKey, KRUserDefaults::standardUserDefaults())
{
}

UXPersistentStorage::UXPersistentStorage(const QString &userDefaultsKey, KRUserDefaults &defaults)
    : m_Key(userDefaultsKey), m_Defaults(&defaults)
{
    // A late read by the defaults fires the signal directly, whereas update() defers it to a later
    // turn. The holder of this subscription is declared last in the class, so it is destroyed
    // before the signal that the callback fires.
    m_DefaultsSlot += defaults.subscribeToValuesRead([this] { m_Signal.fire(nullptr); });
}

UXPersistentStorage::~UXPersistentStorage() = default;

std::optional<QVariantMap> UXPersistentStorage::content() const
{
    const QVariant stored = m_Defaults->objectForKey(m_Key);
    // A value of another type under the key counts as no dictionary, so the next update() starts
    // from an empty one and replaces it.
    if (!stored.isValid() || stored.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return stored.toMap();
}

QVariant UXPersistentStorage::objectForKey(const QString &key) const
{
    const auto stored = content();
    return stored ? stored->value(key) : QVariant();
}

void UXPersistentStorage::setObject(const QVariant &value, const QString &key)
{
    update([&](QVariantMap &content) {
        if (value.isValid())
            content.insert(key, value);
        else
            content.remove(key);
    });
}

void UXPersistentStorage::removeObjectForKey(const QString &key)
{
    update([&](QVariantMap &content) { content.remove(key); });
}

void UXPersistentStorage::removeAllObjects()
{
    update([](QVariantMap &content) { content.clear(); });
    m_ResetSignal.fireAsync(nullptr);
}

void UXPersistentStorage::update(const std::function<void(QVariantMap &content)> &change)
{
    QVariantMap dictionary = content().value_or(QVariantMap());
    change(dictionary);
    m_Defaults->setObject(dictionary, m_Key);
    m_Defaults->synchronize();
    m_Signal.fireAsync(nullptr);
}

bool UXPersistentStorage::boolForKey(const QString &key, bool defaultValue) const
{
    const QVariant value = objectForKey(key);
    return value.isValid() ? value.toBool() : defaultValue;
}

double UXPersistentStorage::doubleForKey(const QString &key, double defaultValue) const
{
    const QVariant value = objectForKey(key);
    return value.isValid() ? value.toDouble() : defaultValue;
}

void UXPersistentStorage::setBoolForKey(bool value, const QString &key, bool defaultValue)
{
    // The comparison is with the effective value: with a default of true and no key stored,
    // setting true writes nothing, fires nothing and leaves the key absent.
    if (boolForKey(key, defaultValue) == value)
        return;
    setObject(value, key);
}

void UXPersistentStorage::setDoubleForKey(double value, const QString &key, double defaultValue)
{
    if (doubleForKey(key, defaultValue) == value)
        return;
    setObject(value, key);
}

namespace UX {

namespace {

template <class T>
T clampedInteger(double value)
{
    // Negated so that NaN, for which > is false, also lands here: casting NaN or an out-of-range
    // double to an integer is undefined.
    if (!(value > 0))
        return 0;
    // The maximum as a double rounds up past it: compare with >=.
    if (value >= double(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return T(std::trunc(value));
}

} // namespace

std::optional<quint64> unsignedValue(const QVariant &value)
{
    // Floating types are handled first because QVariant rounds a double on its way to an integer:
    // 2.7 must give 2, not 3. Signed ones pass through qint64 so that -1 gives 0 instead of
    // wrapping. Other types, such as strings, try an integer first and a double next: "12.7" fails
    // the first, then gives 12.
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return clampedInteger<quint64>(value.toDouble());
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::SChar: {
        const qint64 signedValue = value.toLongLong();
        return signedValue < 0 ? 0 : quint64(signedValue);
    }
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::Bool:
        return value.toULongLong();
    default: {
        bool ok = false;
        const quint64 number = value.toULongLong(&ok);
        if (ok)
            return number;
        const double real = value.toDouble(&ok);
        if (ok)
            return clampedInteger<quint64>(real);
        return std::nullopt;
    }
    }
}

quint32 millisecondsFromSeconds32(double seconds)
{
    // 5000000 s would be 5000000000 ms, past 32 bits, and comes out as 4294967295.
    return clampedInteger<quint32>(seconds * 1000.0);
}

quint64 millisecondsFromSeconds64(double seconds)
{
    return clampedInteger<quint64>(seconds * 1000.0);
}

} // namespace UX
