// KRFakeProcessExecutables: the processes a test declares, and how often
// each was looked up.
#pragma once

#include "platform/KRProcessExecutables.h"

#include <QHash>
#include <QMutex>

// Answers pid lookups from a table under one mutex, so other threads may look up while a test
// changes it. No method calls another, as the mutex is not recursive.
class KRFakeProcessExecutables : public KRProcessExecutables
{
public:
    void setExecutable(qint64 pid, const QString &path)
    {
        QMutexLocker lock(&m_Lock);
        m_Paths.insert(pid, path);
    }
    // The process ends.
    void removeProcess(qint64 pid)
    {
        QMutexLocker lock(&m_Lock);
        m_Paths.remove(pid);
    }
    int lookups() const
    {
        QMutexLocker lock(&m_Lock);
        return m_Lookups;
    }
    std::optional<QString> executablePathForPid(qint64 pid) const override
    {
        QMutexLocker lock(&m_Lock);
        // Counted before the search, so lookups that find nothing count too.
        ++m_Lookups;
        const auto it = m_Paths.constFind(pid);
        // A pid declared with an empty path answers like an unknown one.
        if (it == m_Paths.constEnd() || it->isEmpty())
            return std::nullopt;
        return *it;
    }

private:
    mutable QMutex m_Lock;
    QHash<qint64, QString> m_Paths;
    mutable int m_Lookups = 0;
};
