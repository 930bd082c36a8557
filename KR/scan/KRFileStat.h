// KRFileStat: the file statistics of a threat record (size, change and
// modification times, owner). Immutable value; any thread.
#pragma once

#include "schema/file.pb.h"

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <optional>

class KRFileStat
{
public:
    KRFileStat() = default;
    // An absent size reads as 0; an absent time is invalid and an absent
    // owner or group empty: the file checker did not tell them.
    explicit KRFileStat(const vk::FileStat &stat);

    quint64 size() const { return m_Size; }
    const QDateTime &ctime() const { return m_CTime; }
    const QDateTime &mtime() const { return m_MTime; }
    std::optional<quint32> uid() const { return told(m_UID); }
    std::optional<quint32> gid() const { return told(m_GID); }

    QVariantMap properties() const;
    QString description() const;

    bool operator==(const KRFileStat &other) const = default;

private:
    quint64 m_Size = 0;
    QDateTime m_CTime;
    QDateTime m_MTime;
    // (uid_t)-1 names no user or group: it stands for one not told, and
    // keeps a record as small as without it.
    static constexpr quint32 kNotTold = 0xffffffffu;
    static std::optional<quint32> told(quint32 id) { return id == kNotTold ? std::nullopt : std::optional(id); }

    quint32 m_UID = kNotTold;
    quint32 m_GID = kNotTold;
};
