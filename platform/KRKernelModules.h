// KRKernelModules: the kernel's loaded extensions, as identifier →
// information. The information's "OSBundlePath" (KRKernelModulePathKey) names
// the extension on disk when it is known.
//
// On this platform the loaded modules are read from /proc/modules (or a
// list in that form, the simulated suite's) through the bounded reader; a
// module's path is its folder under /sys/module. Tests use
// KRFakeKernelModules.
//
// Thread-safe; reads the system at each call.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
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
    // Nothing when the list cannot be read (logged unless it is missing).
    QMap<QString, QVariantMap> loadedModules() const override;

    // The module names of a list as the kernel writes it (one module a
    // line, its name first); names that could leave the modules folder are
    // skipped.
    static QStringList moduleNames(const QByteArray &list);
    // The largest list read.
    static constexpr qint64 kMaxListSize = 4 * 1024 * 1024;

private:
    QString m_ModulesList;
    QString m_ModulesFolder;
};
