// KRKernelModules: the kernel's loaded extensions, as identifier →
// information. The information's "OSBundlePath" (KRKernelModulePathKey) names
// the extension on disk when it is known.
//
// On this platform the loaded modules are read from /proc/modules; a module's
// path is its folder under /sys/module. Tests use KRFakeKernelModules.
//
// Thread-safe; reads the system at each call.
#pragma once

#include <QMap>
#include <QString>
#include <QVariantMap>

extern const QString KRKernelModulePathKey; // "OSBundlePath"

class KRKernelModules
{
public:
    virtual ~KRKernelModules();
    virtual QMap<QString, QVariantMap> loadedModules() const = 0;

    // The list of this platform.
    static const KRKernelModules &systemModules();
};

class KRLinuxKernelModules : public KRKernelModules
{
public:
    explicit KRLinuxKernelModules(QString modulesList = QStringLiteral("/proc/modules"),
                                  QString modulesFolder = QStringLiteral("/sys/module"));
    // Nothing when the list cannot be read.
    QMap<QString, QVariantMap> loadedModules() const override;

private:
    QString m_ModulesList;
    QString m_ModulesFolder;
};
