// KRFileStat: the file statistics of a threat record (size, change and
// modification times, owner). Immutable value; any thread.
#pragma once

#include "schema/file.pb.h"

#include <QDateTime>
#include <QString>
#include <QVariantMap>

class KRFileStat
{
public:
    KRFileStat() = default;
    // Absent fields read as 0 (a time of 0 is 1970-01-01).
    explicit KRFileStat(const vk::FileStat &stat);

    quint64 size() const { return m_Size; }
    const QDateTime &ctime() const { return m_CTime; }
    const QDateTime &mtime() const { return m_MTime; }
    quint32 uid() const { return m_UID; }
    quint32 gid() const { return m_GID; }

    QVariantMap properties() const;
    QString description() const;

    bool operator==(const KRFileStat &other) const = default;

private:
    quint64 m_Size = 0;
    QDateTime m_CTime;
    QDateTime m_MTime;
    quint32 m_UID = 0;
    quint32 m_GID = 0;
};
