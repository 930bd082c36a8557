#include "platform/KRKernelModules.h"

#include <QFile>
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

QMap<QString, QVariantMap> KRLinuxKernelModules::loadedModules() const
{
    QMap<QString, QVariantMap> modules;
    QFile list(m_ModulesList);
    if (!list.open(QIODevice::ReadOnly))
        return modules;
    // Each line: name size use-count users state address.
    while (!list.atEnd()) {
        const QByteArray line = list.readLine().trimmed();
        const qsizetype space = line.indexOf(' ');
        const QString name = QString::fromUtf8(space < 0 ? line : line.left(space));
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')))
            continue;
        QVariantMap info;
        const QString folder = m_ModulesFolder + QLatin1Char('/') + name;
        if (QFileInfo(folder).isDir())
            info.insert(KRKernelModulePathKey, folder);
        modules.insert(name, info);
    }
    return modules;
}
