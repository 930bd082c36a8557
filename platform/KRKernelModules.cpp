/*
 * Turns the kernel's module list into a map from module name to information. loadedModules() reads
 * the list through the bounded reader, moduleNames() extracts the usable names, and each is then
 * looked up in the modules folder. Nothing is cached between calls.
 */
#include "platform/KRKernelModules.h"

#include "base/KRLog.h"
#include "base/KRSmallFile.h"

#include <QFileInfo>

const QString KRKernelModulePathKey = QStringLiteral("OSBundlePath");

KRKernelModules::~KRKernelModules() = default;

const KRKernelModules &KRKernelModules::systemModules()
{
    static const KRLinuxKernelModules modules;
    return modules;
}

KRLinuxKernelModules::KRLinuxKernelModules(QString modulesList, QString modulesFolder)
    : m_ModulesList(std::move(modulesList)), m_ModulesFolder(std::move(modulesFolder))
{
}

QStringList KRLinuxKernelModules::moduleNames(const QByteArray &list)
{
    QStringList names;
    // Each line: name size use-count users state address.
    for (const QByteArray &line : list.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        const qsizetype space = trimmed.indexOf(' ');
        // "ext4 1048576 2" gives "ext4"; a line without a space is taken whole.
        const QString name = QString::fromUtf8(space < 0 ? trimmed : trimmed.left(space));
        // Names become path components later, so "../x" must not pass. The empty piece after the
        // final newline is dropped here too.
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')))
            continue;
        names.append(name);
    }
    return names;
}

QMap<QString, QVariantMap> KRLinuxKernelModules::loadedModules() const
{
    QMap<QString, QVariantMap> modules;
    KRErrorOpt error;
    const std::optional<QByteArray> list =
        KR::contentsOfSmallFile(m_ModulesList, kMaxListSize, &error, KRSmallFileFollowLinks | KRSmallFileKernelFile);
    if (!list) {
        if (!KR::isMissingFileError(error))
            KR_LOG_INFO(QStringLiteral("KRKernelModules: the list %1 is not read: %2")
                            .arg(m_ModulesList, error->localizedDescription()));
        return modules;
    }
    for (const QString &name : moduleNames(*list)) {
        QVariantMap info;
        const QString folder = m_ModulesFolder + QLatin1Char('/') + name;
        // A module without a folder stays in the map with empty information, so callers must not
        // expect the path key.
        if (QFileInfo(folder).isDir())
            info.insert(KRKernelModulePathKey, folder);
        modules.insert(name, info);
    }
    return modules;
}
