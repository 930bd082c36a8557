// Where the program's modules are looked for: one folder, found from the
// running program, the same in the build tree and installed.
#include "platform/KRLoadableModule.h"
#include "platform/KRModuleHTTPFetcher.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Puts the test's folders back (the mains point them at the build's).
class ModuleFoldersScope
{
public:
    ModuleFoldersScope() : m_Saved(KR::moduleFolders()) {}
    ~ModuleFoldersScope() { KR::setModuleFolders(m_Saved); }

private:
    QStringList m_Saved;
};

} // namespace

TEST(KRLoadableModule, TheProgramFindsItsModulesBuiltAndInstalled)
{
    // The build's program finds the modules the build made (the mains point
    // the tests at them).
    const QString built = QDir::cleanPath(QString::fromUtf8(VK_PROGRAM_FOLDER));
    ASSERT_EQ(KR::moduleFolders().size(), 1);
    EXPECT_EQ(KR::moduleFolderOfProgram(built), QDir::cleanPath(KR::moduleFolders().first()));

    // Installed under any prefix (chosen at install time): <prefix>/<libdir>/velka.
    const QString libdir = QStringLiteral(VK_INSTALL_LIBDIR);
    for (const QString &prefix : {QStringLiteral("/usr"), QStringLiteral("/home/u/.local"), QStringLiteral("/opt/v")}) {
        const QString expected = QDir::isAbsolutePath(libdir) ? libdir + QStringLiteral("/velka")
                                                             : prefix + QLatin1Char('/') + libdir + QStringLiteral("/velka");
        EXPECT_EQ(KR::moduleFolderOfProgram(prefix + QStringLiteral("/bin")), QDir::cleanPath(expected))
            << prefix.toStdString();
    }
}

TEST(KRLoadableModule, OnlyTheProgramsOwnFolderIsTried)
{
    ModuleFoldersScope scope;
    KR::setModuleFolders({});
    EXPECT_EQ(KR::moduleFolders(), QStringList{KR::moduleFolderOfProgram(QCoreApplication::applicationDirPath())});

    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    KR::setModuleFolders({empty.path()});
    EXPECT_EQ(KR::moduleFolders(), QStringList{empty.path()});
    QString error;
    EXPECT_FALSE(KR::moduleSymbol("velka-absent", KRHTTPFetchModule::kMakeSymbol, &error));
    EXPECT_TRUE(error.contains(empty.path())) << error.toStdString();
}
