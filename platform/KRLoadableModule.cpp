/*
 * Resolves a function by module name and symbol name, trying the module folders in order and
 * remembering the library that served. Folders set by the caller take precedence; without them the
 * folder is worked out from the running program on each call. Remembered libraries are looked up
 * before any folder, so changing the folders has no effect on a module already loaded.
 */
#include "platform/KRLoadableModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLibrary>

namespace KR {

namespace {

QStringList g_moduleFoldersSet;

// The running program's folder, with or without an application object.
QString programFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

} // namespace

QString moduleFolderOfProgram(const QString &programFolder)
{
    const QString libdir = QStringLiteral(VK_MODULE_LIBDIR);
    if (QDir::isAbsolutePath(libdir))
        return QDir::cleanPath(libdir + QStringLiteral("/velka"));
    // With a program folder of /opt/v/bin and a libdir of lib64 this gives /opt/v/lib64/velka, as
    // cleanPath() folds "bin/.." away.
    return QDir::cleanPath(programFolder + QStringLiteral("/../") + libdir + QStringLiteral("/velka"));
}

QStringList moduleFolders()
{
    if (!g_moduleFoldersSet.isEmpty())
        return g_moduleFoldersSet;
    return {moduleFolderOfProgram(programFolder())};
}

void setModuleFolders(const QStringList &folders)
{
    g_moduleFoldersSet = folders;
}

QFunctionPointer moduleSymbol(const char *moduleName, const char *symbol, QString *error)
{
    // The modules loaded, kept for the life of the process (what they made
    // may still run at exit).
    static auto *loaded = new QHash<QString, QLibrary *>;
    const QString name = QLatin1String(moduleName);
    // A loaded module that lacks the symbol fails here at once; the folders are not searched again
    // for another copy.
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
            // Only a library that has the symbol is remembered. One that loads without it is
            // unloaded, and the next folder gets its turn.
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
