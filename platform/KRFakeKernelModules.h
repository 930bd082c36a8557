// KRFakeKernelModules: the loaded extensions a test declares.
#pragma once

#include "platform/KRKernelModules.h"

class KRFakeKernelModules : public KRKernelModules
{
public:
    // A loaded extension; an empty path leaves "OSBundlePath" out.
    void addModule(const QString &identifier, const QString &path)
    {
        QVariantMap info;
        if (!path.isEmpty())
            info.insert(KRKernelModulePathKey, path);
        m_Modules.insert(identifier, info);
    }
    // Information of any shape, for odd entries.
    void addModule(const QString &identifier, const QVariantMap &info) { m_Modules.insert(identifier, info); }
    QMap<QString, QVariantMap> loadedModules() const override { return m_Modules; }

private:
    QMap<QString, QVariantMap> m_Modules;
};
