// UXExcludedPath: one path left out of on-demand scans, out of the file
// monitor, or both. A value: equal, and hashed alike, when the paths are
// equal, whatever the flags.
//
//   UXExcludedPath entry(QStringLiteral("/home/alice/vm"), true, false);
//   model.addObject(QVariant::fromValue(entry));
//
// The path is normalised when made from a path (symbolic links resolved,
// see KR::normalizedPath); a decoded archive keeps the path as stored.
#pragma once

#include <QMetaType>
#include <QString>
#include <QVariantMap>

class UXExcludedPath
{
public:
    UXExcludedPath() = default;
    // initWithPath:scannerExcluded:sentraGuardExcluded:
    UXExcludedPath(const QString &path, bool scannerExcluded, bool sentraGuardExcluded);
    // initWithPath:scannerExcluded: (not excluded from the file monitor)
    UXExcludedPath(const QString &path, bool scannerExcluded);
    // initWithCoder: the keys "path", "excludedFromScanner" and
    // "excludedFromSentraGuard"; the path is taken as stored.
    static UXExcludedPath excludedPathWithCoder(const QVariantMap &archive);
    void encodeWithCoder(QVariantMap &archive) const;

    const QString &path() const { return m_Path; }
    bool excludedFromScanner() const { return m_ExcludedFromScanner; }
    void setExcludedFromScanner(bool excluded) { m_ExcludedFromScanner = excluded; }
    bool excludedFromSentraGuard() const { return m_ExcludedFromSentraGuard; }
    void setExcludedFromSentraGuard(bool excluded) { m_ExcludedFromSentraGuard = excluded; }

    bool operator==(const UXExcludedPath &other) const { return m_Path == other.m_Path; }

    QVariantMap properties() const;
    QString description() const;

private:
    QString m_Path;
    bool m_ExcludedFromScanner = false;
    bool m_ExcludedFromSentraGuard = false;
};

inline size_t qHash(const UXExcludedPath &entry, size_t seed = 0)
{
    return qHash(entry.path(), seed);
}

Q_DECLARE_METATYPE(UXExcludedPath)
