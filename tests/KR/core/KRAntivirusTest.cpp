/*
 * Checks the search for installed antivirus products and the Linux classes that feed it.
 * InstalledAntiviruses() takes an application lookup and a list of kernel modules and joins both
 * into one entry per product, in the order of its own table; these tests give it fakes. The
 * remaining tests run the real Linux lookups on a temporary folder that imitates a module list, a
 * module folder and desktop entries. Damaged or hostile-looking input must give an empty answer
 * there, without blocking.
 */
#include "KR/core/KRAntivirusInfo.h"
#include "platform/KRApplicationLookup.h"
#include "platform/KRFakeApplicationLookup.h"
#include "platform/KRFakeKernelModules.h"
#include "platform/KRKernelModules.h"
#include "tests/support/FifoTrap.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <optional>

namespace {

// Joins the descriptions with line breaks, so that one comparison covers the products, their
// order, names and paths.
QString describe(const QList<KRAntivirusInfo> &products)
{
    QStringList texts;
    for (const KRAntivirusInfo &product : products)
        texts << product.description();
    return texts.join(QLatin1Char('\n'));
}

TEST(InstalledAntiviruses, NothingInstalledGivesNothing)
{
    KRFakeApplicationLookup applications;
    KRFakeKernelModules modules;
    modules.addModule(QStringLiteral("com.example.unrelated"), QStringLiteral("/ext/unrelated"));
    applications.addApplication(QStringLiteral("/Applications/Other.app"), QStringLiteral("Other"));
    EXPECT_TRUE(InstalledAntiviruses(applications, modules).isEmpty());
}

// Mixes every way a product can be found with entries that must not count. The products are
// registered in another order than the expected one, so the result cannot simply follow the order
// of registration.
TEST(InstalledAntiviruses, ProductsAreFoundByPathIdentifierOrExtensionInTableOrder)
{
    KRFakeApplicationLookup applications;
    KRFakeKernelModules modules;
    // Avast at its known path, also registered under its identifier: one bundle.
    applications.addApplication(QStringLiteral("/Applications/Avast.app"), QStringLiteral("Avast Security"));
    // The path and the identifier lead to the same bundle, which must be listed once, as the check
    // of bundles() below confirms.
    applications.addIdentifier(QStringLiteral("com.avast.AAFM"), QStringLiteral("/Applications/Avast.app"));
    // Sophos installed elsewhere, found by its identifier only.
    applications.addApplication(QStringLiteral("/opt/sophos/Sophos.app"), QStringLiteral("Sophos Home"));
    applications.addIdentifier(QStringLiteral("com.sophos.macendpoint.Sophos-Anti-Virus"), QStringLiteral("/opt/sophos/Sophos.app"));
    // ESET has no known path: found by a loaded extension.
    modules.addModule(QStringLiteral("com.eset.kext.esets_kac"), QStringLiteral("/ext/esets_kac"));
    // Kaspersky by an exact identifier and by a prefix, no application.
    modules.addModule(QStringLiteral("com.kaspersky.nke"), QStringLiteral("/ext/nke"));
    modules.addModule(QStringLiteral("com.kaspersky.kext.mark.v2"), QStringLiteral("/ext/mark"));
    // A prefix of an exact identifier is not that identifier.
    modules.addModule(QStringLiteral("com.kaspersky.kext.klifx"), QStringLiteral("/ext/klifx"));
    // A loaded extension without a path marks nothing.
    modules.addModule(QStringLiteral("com.comodo.kext.FileAccessFilter"), QString());
    modules.addModule(QStringLiteral("com.avast.FileShield"), QVariantMap{{"OSBundlePath", QString()}});

    const QList<KRAntivirusInfo> products = InstalledAntiviruses(applications, modules);
    // Each path stands on its own line, after a tab and four en dashes.
    const QString dash = QStringLiteral("\n\t\u2013\u2013\u2013\u2013");
    // The name comes from the application when there is one, as for the second and fourth
    // products. Otherwise it comes from the table, which for the third is an identifier. The two
    // extensions of the first product appear as mark, nke although nke was added first.
    EXPECT_EQ(describe(products),
              QStringLiteral("Kaspersky Anti-Virus For Mac:") + dash + "/ext/mark" + dash + "/ext/nke" + "\n" +
                  "Sophos Home:" + dash + "/opt/sophos/Sophos.app" + "\n" +
                  "com.eset.ecs.6:" + dash + "/ext/esets_kac" + "\n" +
                  "Avast Security:" + dash + "/Applications/Avast.app");
    ASSERT_EQ(products.size(), 4);
    EXPECT_EQ(products[3].bundles(), (QStringList{"/Applications/Avast.app"}));
    EXPECT_TRUE(products[3].kexts().isEmpty());
    EXPECT_TRUE(products[0].bundles().isEmpty());
}

// The extension alone is enough to report a product. There is no bundle to ask for a display name,
// so the name must be the fixed one.
TEST(InstalledAntiviruses, FixedNameOfAProductFoundOnlyByItsExtension)
{
    KRFakeApplicationLookup applications;
    KRFakeKernelModules modules;
    modules.addModule(QStringLiteral("com.comodo.kext.FileAccessFilter"), QStringLiteral("/ext/comodo"));
    const auto products = InstalledAntiviruses(applications, modules);
    ASSERT_EQ(products.size(), 1);
    EXPECT_EQ(products[0].name(), QStringLiteral("COMODO Antivirus"));
    EXPECT_EQ(products[0].kexts(), (QStringList{"/ext/comodo"}));
}

// The list has the layout of Linux's /proc/modules, one module per line with the name first. The
// path of a module is its folder below the second argument, here sys/vboxdrv.
TEST(LinuxSeams, KernelModulesFromTheModuleList)
{
    QTemporaryDir dir;
    const QString list = dir.filePath(QStringLiteral("modules"));
    QFile file(list);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("ext4 1003520 1 - Live 0x0000000000000000\n"
               "vboxdrv 696320 2 vboxnetadp,vboxnetflt, Live 0x0000000000000000 (O)\n"
               "\n");
    // Closing writes out the buffered text. Without it the reader could find an empty list.
    file.close();
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("sys/vboxdrv")));

    const KRLinuxKernelModules modules(list, dir.filePath(QStringLiteral("sys")));
    const auto loaded = modules.loadedModules();
    EXPECT_EQ(loaded.keys(), (QStringList{"ext4", "vboxdrv"}));
    EXPECT_EQ(loaded.value(QStringLiteral("vboxdrv")).value(KRKernelModulePathKey), QVariant(dir.filePath(QStringLiteral("sys/vboxdrv"))));
    // No folder sys/ext4 was made, so the module is listed but has no path key. Callers have to
    // test for the key before they use a path.
    EXPECT_FALSE(loaded.value(QStringLiteral("ext4")).contains(KRKernelModulePathKey));
    EXPECT_TRUE(KRLinuxKernelModules(dir.filePath(QStringLiteral("missing"))).loadedModules().isEmpty());

    // A list that is no file (the simulated suite's folder is anybody's) reads as empty at once.
    FifoTrap trap;
    ASSERT_TRUE(trap.make(dir.filePath(QStringLiteral("fifo"))));
    // This link can be opened and never comes to an end, so reading it whole would not return. The
    // FIFO is the opposite case: opening it for reading would normally wait for a writer.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), dir.filePath(QStringLiteral("zero"))));
    for (const char *name : {"fifo", "zero"})
        EXPECT_TRUE(KRLinuxKernelModules(dir.filePath(QLatin1String(name))).loadedModules().isEmpty()) << name;
    EXPECT_FALSE(trap.sprung()) << "a FIFO was waited on";
}

// A module name becomes part of a path below the modules folder. Names with a slash or a leading
// dot are therefore left out, or "../etc" would point outside that folder. Leading spaces, a
// carriage return, blank lines and a line with nothing but a name are accepted.
TEST(LinuxSeams, KernelModuleNamesThatStayInTheModulesFolder)
{
    struct Case {
        QByteArray list;
        QStringList names;
    } cases[] = {
        {"ext4 1003520 1 - Live 0x0\n  vboxdrv 696320 2 - Live 0x0 (O)\r\n", {"ext4", "vboxdrv"}},
        {"../etc 1 0 - Live 0x0\n.hidden 1 0 - Live 0x0\na/b 1 0\n", {}},
        {"solo\n\n\n", {"solo"}},
        {"", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KRLinuxKernelModules::moduleNames(c.list), c.names) << c.list.toStdString();
}

// Keeps an unset variable apart from one set to an empty value, which qgetenv() alone would return
// alike.
std::optional<QByteArray> saved(const char *name)
{
    return qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt;
}

// Unsets the variable if it was unset before. The environment belongs to the whole test process,
// so later tests would see anything left behind.
void restore(const char *name, const std::optional<QByteArray> &value)
{
    if (value)
        qputenv(name, *value);
    else
        qunsetenv(name);
}

TEST(LinuxSeams, ApplicationsByPathAndByDesktopEntry)
{
    QTemporaryDir dir;
    QDir root(dir.path());
    ASSERT_TRUE(root.mkpath(QStringLiteral("Apps/Scanner.app")));
    ASSERT_TRUE(root.mkpath(QStringLiteral("data/applications")));
    // The file name without its .desktop ending is the identifier the lookup is asked for.
    QFile entry(dir.filePath(QStringLiteral("data/applications/com.example.scanner.desktop")));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    // Two wrong names come before the right one: a Name in another group and a Name for one
    // language. Only the plain Name inside [Desktop Entry] may be returned.
    entry.write("[Desktop Action New]\nName=New Window\n[Desktop Entry]\nType=Application\nName[de]=Prüfer\nName=Example Scanner\n");
    entry.close();

    const std::optional<QByteArray> oldHome = saved("XDG_DATA_HOME");
    const std::optional<QByteArray> oldDirs = saved("XDG_DATA_DIRS");
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toLocal8Bit());
    // Points to a folder that does not exist, so entries installed on the machine running the test
    // cannot be found.
    qputenv("XDG_DATA_DIRS", dir.filePath(QStringLiteral("none")).toLocal8Bit());

    const KRLinuxApplicationLookup lookup;
    const QString app = dir.filePath(QStringLiteral("Apps/Scanner.app"));
    // The trailing slash is dropped, so one bundle has one spelling and can be recognised when it
    // is found twice.
    EXPECT_EQ(lookup.bundlePathAtPath(app + QStringLiteral("/")), app);
    EXPECT_FALSE(lookup.bundlePathAtPath(dir.filePath(QStringLiteral("Apps/Missing.app"))));
    // A folder has no entry to read a name from. The name is its last path component without .app.
    EXPECT_EQ(lookup.displayNameAtPath(app), QStringLiteral("Scanner"));

    const auto found = lookup.bundlePathForIdentifier(QStringLiteral("com.example.scanner"));
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, entry.fileName());
    EXPECT_EQ(lookup.displayNameAtPath(*found), QStringLiteral("Example Scanner"));
    EXPECT_FALSE(lookup.bundlePathForIdentifier(QStringLiteral("com.example.missing")));
    // The file this would lead to does exist:
    // applications/../applications/com.example.scanner.desktop. It must be refused because an
    // identifier is a name and not a path.
    EXPECT_FALSE(lookup.bundlePathForIdentifier(QStringLiteral("../applications/com.example.scanner")));

    // An entry that is no file names nothing and holds nothing.
    FifoTrap trap;
    const QString fifo = dir.filePath(QStringLiteral("data/applications/com.example.fifo.desktop"));
    ASSERT_TRUE(trap.make(fifo));
    // Falls back to the full file name, ending included, and must not open the FIFO to look for a
    // better one.
    EXPECT_EQ(lookup.displayNameAtPath(fifo), QStringLiteral("com.example.fifo.desktop"));
    EXPECT_FALSE(trap.sprung()) << "a FIFO was waited on";

    restore("XDG_DATA_HOME", oldHome);
    restore("XDG_DATA_DIRS", oldDirs);
}

} // namespace
