#include "platform/KRLoadableModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QLibrary>

namespace KR {

QStringList moduleFolders()
{
    QStringList folders;
    if (QCoreApplication::instance()) {
        const QString here = QCoreApplication::applicationDirPath();
        folders << here << QDir(here).filePath(QStringLiteral("../" VK_MODULE_LIBDIR "/velka"));
    }
    folders << QStringLiteral(VK_MODULE_INSTALL_DIR) << QStringLiteral(VK_MODULE_BUILD_DIR);
    return folders;
}

QFunctionPointer moduleSymbol(const char *moduleName, const char *symbol, QString *error)
{
    // The modules loaded, kept for the life of the process (what they made
    // may still run at exit).
    static auto *loaded = new QHash<QString, QLibrary *>;
    const QString name = QLatin1String(moduleName);
    if (QLibrary *library = loaded->value(name)) {
        if (QFunctionPointer function = library->resolve(symbol))
            return function;
        if (error)
            *error = library->errorString();
        return nullptr;
    }
    QStringList errors;
    for (const QString &folder : moduleFolders()) {
        auto *library = new QLibrary(QDir(folder).filePath(name));
        if (library->load()) {
            if (QFunctionPointer function = library->resolve(symbol)) {
                loaded->insert(name, library);
                return function;
            }
            errors << library->errorString();
            library->unload();
        } else {
            errors << library->errorString();
        }
        delete library;
    }
    if (error)
        *error = errors.join(QStringLiteral("; "));
    return nullptr;
}

} // namespace KR
