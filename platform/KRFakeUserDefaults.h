// KRFakeUserDefaults: user defaults in memory, for tests. It counts the
// writes and synchronizations so a test can tell that nothing was stored.
// Not installed by itself: pass it, or install() it while it lives.
#pragma once

#include "platform/KRUserDefaults.h"

#include <QVariantMap>

class KRFakeUserDefaults : public KRUserDefaults
{
public:
    QVariant objectForKey(const QString &key) const override { return m_Values.value(key); }
    void setObject(const QVariant &value, const QString &key) override
    {
        ++m_WriteCount;
        if (value.isValid())
            m_Values.insert(key, value);
        else
            m_Values.remove(key);
    }
    void removeObjectForKey(const QString &key) override
    {
        ++m_WriteCount;
        m_Values.remove(key);
    }
    bool synchronize() override
    {
        ++m_SynchronizeCount;
        return true;
    }

    const QVariantMap &values() const { return m_Values; }
    int writeCount() const { return m_WriteCount; }
    int synchronizeCount() const { return m_SynchronizeCount; }

private:
    QVariantMap m_Values;
    int m_WriteCount = 0;
    int m_SynchronizeCount = 0;
};
