// KRFakeApplicationLookup: applications a test declares installed.
//
//   KRFakeApplicationLookup apps;
//   apps.addApplication("/Applications/Avast.app", "Avast Security");
//   apps.addIdentifier("com.avast.AAFM", "/opt/avast/Avast.app");
#pragma once

#include "platform/KRApplicationLookup.h"

#include <QMap>

class KRFakeApplicationLookup : public KRApplicationLookup
{
public:
    // An application at path, shown under displayName.
    void addApplication(const QString &path, const QString &displayName)
    {
        m_Applications.insert(path, path);
        m_DisplayNames.insert(path, displayName);
    }
    // The identifier resolves to path (an application added with addApplication, or not).
    void addIdentifier(const QString &identifier, const QString &path) { m_Identifiers.insert(identifier, path); }

    std::optional<QString> bundlePathAtPath(const QString &path) const override
    {
        const auto it = m_Applications.constFind(path);
        return it == m_Applications.constEnd() ? std::nullopt : std::optional<QString>(*it);
    }
    std::optional<QString> bundlePathForIdentifier(const QString &identifier) const override
    {
        const auto it = m_Identifiers.constFind(identifier);
        return it == m_Identifiers.constEnd() ? std::nullopt : std::optional<QString>(*it);
    }
    QString displayNameAtPath(const QString &path) const override { return m_DisplayNames.value(path); }

private:
    QMap<QString, QString> m_Applications;
    QMap<QString, QString> m_Identifiers;
    QMap<QString, QString> m_DisplayNames;
};
