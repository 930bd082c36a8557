// Programs as the firewall names them, resolved on temporary trees:
// application folders, one nested in another, plain programs and their
// desktop entries, folders without a program, a program inside a folder in
// every shape (never "All Applications"), what a user chooses as a program;
// and the per-path cache.
#include "UX/shared/UXFRApplicationPath.h"
#include "UX/text/UXLocale.h"
#include "tests/support/FifoTrap.h"
#include "tests/support/UXFakeWorkspace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Lays out application folders, programs, desktop entries and FIFOs in a temporary tree and checks
// which program, name, folder and icon a path resolves to. The helpers write the files; the
// fixture points the XDG data directories into the tree, installs a workspace that records icon
// requests, and resets language and path cache around a test. The resolver's entry points differ:
// one prefers the outer application, the raw one keeps an inner one, the display one remembers
// results, and those for reported and chosen programs treat folders in their own ways.
void writeFile(const QString &path, const QByteArray &bytes, bool executable = false)
{
    // A failed assertion in a helper leaves only the helper; the test goes on and fails later at
    // the missing file.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    // WriteOnly truncates, so writing to a path a second time replaces the file; two tests use
    // this to swap a property list.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // Closed before the permissions change, so the bytes are on disk when the resolver opens the
    // file.
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

// Without a display name the key is left out altogether, which makes the resolver fall back to the
// folder's name. Values are inserted unescaped, so they must not contain XML markup characters.
QByteArray infoPlist(const QString &executable, const QString &displayName = {})
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                     "<key>CFBundleExecutable</key><string>" + executable.toUtf8() + "</string>";
    if (!displayName.isEmpty())
        xml += "<key>CFBundleDisplayName</key><string>" + displayName.toUtf8() + "</string>";
    return xml + "</dict></plist>\n";
}

// An application folder with its program.
QString makeApplication(const QString &folder, const QString &executable, const QString &displayName = {})
{
    // The list names the same program that is created below, which is what makes the folder a
    // whole application. Tests that want a broken one write its parts themselves.
    writeFile(folder + QStringLiteral("/Contents/Info.plist"), infoPlist(executable, displayName));
    const QString program = folder + QStringLiteral("/Contents/MacOS/") + executable;
    writeFile(program, "#!/bin/sh\n", true);
    return program;
}

// Sets an environment variable for its own lifetime. The initialisers read the old state before
// the body overwrites it, so the destructor can put it back.
struct EnvironmentScope
{
    QByteArray name;
    QByteArray old;
    // Kept apart from the old value because qgetenv returns an empty array both for an unset
    // variable and for an empty one; only this flag tells whether to restore or to unset.
    bool had;
    EnvironmentScope(const char *variable, const QString &value)
        : name(variable), old(qgetenv(variable)), had(qEnvironmentVariableIsSet(variable))
    {
        qputenv(variable, value.toUtf8());
    }
    ~EnvironmentScope()
    {
        if (had)
            qputenv(name.constData(), old);
        else
            qunsetenv(name.constData());
    }
};

// Members are built in order and destroyed in reverse: root needs the directory, the environment
// scopes need root, and the variables are restored before the tree is deleted.
struct UXFRApplicationPathTest : ::testing::Test
{
    QTemporaryDir dir;
    QString root = dir.path();
    // Desktop entries are looked up under share/applications in here, so the entries of the user
    // who runs the tests cannot give a program an unexpected name.
    EnvironmentScope dataHome{"XDG_DATA_HOME", root + QStringLiteral("/share")};
    // No test creates this directory; it stands in for the system's data directories so that
    // installed entries are not found.
    EnvironmentScope dataDirs{"XDG_DATA_DIRS", root + QStringLiteral("/system-share")};
    UXFakeWorkspace workspace;
    // Installs the fake workspace while the test runs, so icon requests end up in its iconRequests
    // list, where their order and number can be checked.
    UXWorkspaceScope installed{workspace};

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Expected names such as "All Applications" are English, so the language is fixed and does
        // not depend on the machine.
        UXLocale::setPreferredLanguages({QStringLiteral("en-US")});
        UXFRApplicationPath::purgeCache();
    }
    void TearDown() override
    {
        // The cache is static and outlives the fixture; without this it would keep results for a
        // tree that is about to vanish.
        UXFRApplicationPath::purgeCache();
        UXLocale::reset();
    }
};

TEST_F(UXFRApplicationPathTest, ApplicationFoldersAndNestedOnes)
{
    const QString viewer = makeApplication(root + QStringLiteral("/Apps/Viewer.app"), QStringLiteral("Viewer"),
                                           QStringLiteral("Picture Viewer"));
    const QString outer = makeApplication(root + QStringLiteral("/Apps/Outer.app"), QStringLiteral("Outer"));
    const QString inner = makeApplication(
        root + QStringLiteral("/Apps/Outer.app/Contents/Library/LoginItems/Inner.app"), QStringLiteral("Inner"));
    // Plain data without execute permission: it resolves to the viewer because of where it lies,
    // not because it could be run.
    writeFile(root + QStringLiteral("/Apps/Viewer.app/Contents/Frameworks/Kit.framework/Kit"), "lib");

    struct Case
    {
        QString path;
        QString executable;
        QString bundle;
        QString name;
    };
    // The inner and outer rows expect the same result, because create() goes up to the outermost
    // application that has a program.
    const Case cases[] = {
        {viewer, viewer, root + QStringLiteral("/Apps/Viewer.app"), QStringLiteral("Picture Viewer")},
        // The folder itself, with no walk upwards.
        {root + QStringLiteral("/Apps/Viewer.app"), viewer, root + QStringLiteral("/Apps/Viewer.app"),
         QStringLiteral("Picture Viewer")},
        // A framework inside an application stands for the application.
        {root + QStringLiteral("/Apps/Viewer.app/Contents/Frameworks/Kit.framework/Kit"), viewer,
         root + QStringLiteral("/Apps/Viewer.app"), QStringLiteral("Picture Viewer")},
        // Without a display name: the folder's name, extension included.
        {outer, outer, root + QStringLiteral("/Apps/Outer.app"), QStringLiteral("Outer.app")},
        // A login item inside an application is that application.
        {inner, outer, root + QStringLiteral("/Apps/Outer.app"), QStringLiteral("Outer.app")},
    };
    for (const Case &c : cases) {
        const auto application = UXFRApplicationPath::create(c.path);
        ASSERT_TRUE(application) << c.path.toStdString();
        EXPECT_EQ(application->executablePath(), c.executable) << c.path.toStdString();
        EXPECT_TRUE(application->isBundle()) << c.path.toStdString();
        EXPECT_EQ(application->bundlePath(), c.bundle) << c.path.toStdString();
        EXPECT_EQ(application->applicationName(), c.name) << c.path.toStdString();
        EXPECT_FALSE(application->isGlobalApplication());
    }

    // The raw path keeps the inner application.
    const auto raw = UXFRApplicationPath::createWithRawPath(inner);
    // Both entry points get the same path but stop at different levels: create() ends at
    // Outer.app, the raw variant at Inner.app, the nearest one.
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->executablePath(), inner);
    EXPECT_EQ(raw->applicationName(), QStringLiteral("Inner.app"));
    // Two separately created objects are equal when they stand for the same application, so the
    // inner path equals the outer one here, while the raw result below does not.
    EXPECT_TRUE(UXFRApplicationPath::create(inner)->isEqual(*UXFRApplicationPath::create(outer)));
    EXPECT_FALSE(raw->isEqual(*UXFRApplicationPath::create(outer)));
}

TEST_F(UXFRApplicationPathTest, LocalizedDisplayName)
{
    const QString folder = root + QStringLiteral("/Apps/Viewer.app");
    const QString viewer = makeApplication(folder, QStringLiteral("Viewer"), QStringLiteral("Picture Viewer"));
    // UTF-16 with a byte-order mark, as such tables often are.
    QStringEncoder utf16(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    // The encoder puts the byte-order mark before the text, and the resolver has to recognise the
    // encoding by it.
    const QByteArray table = utf16(QStringLiteral("\"CFBundleDisplayName\" = \"Просмотр\";\n"));
    writeFile(folder + QStringLiteral("/Contents/Resources/ru.lproj/InfoPlist.strings"), table);

    // The preferred language is ru-RU while the folder is ru.lproj, so the match must work without
    // the region.
    UXLocale::setPreferredLanguages({QStringLiteral("ru-RU")});
    EXPECT_EQ(UXFRApplicationPath::create(viewer)->applicationName(), QStringLiteral("Просмотр"));
    // There is no English table, so the name comes from the property list again. No purge stands
    // between the two lookups: create() must follow the language in force at the time of the call.
    UXLocale::setPreferredLanguages({QStringLiteral("en-US")});
    EXPECT_EQ(UXFRApplicationPath::create(viewer)->applicationName(), QStringLiteral("Picture Viewer"));
}

TEST_F(UXFRApplicationPathTest, ProgramsFoldersAndAllApplications)
{
    const QString tool = root + QStringLiteral("/bin/tool");
    writeFile(tool, "#!/bin/sh\n", true);
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/Documents")));
    // Looks like an application folder but holds no program, so it must be treated like the plain
    // folder above.
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/Empty.app/Contents/MacOS")));

    const auto program = UXFRApplicationPath::create(tool);
    ASSERT_TRUE(program);
    EXPECT_EQ(program->executablePath(), tool);
    EXPECT_EQ(program->applicationName(), QStringLiteral("tool"));
    EXPECT_FALSE(program->isBundle());
    EXPECT_TRUE(program->bundlePath().isEmpty());
    // Asking for the image is what makes the workspace record a request, so this has to come
    // before the check of the list.
    EXPECT_FALSE(program->applicationImage().isNull());
    EXPECT_EQ(workspace.iconRequests, QList<QString>{tool}) << "the desktop's icon for the file";

    // A path with nothing behind it still gives an object: the path is kept as it is and its last
    // part becomes the name.
    const auto missing = UXFRApplicationPath::create(QStringLiteral("/nonexistent/prog"));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->executablePath(), QStringLiteral("/nonexistent/prog"));
    EXPECT_EQ(missing->applicationName(), QStringLiteral("prog"));

    // Neither folder leads to a program, so both become the global marker, with the marker's own
    // path and name and no bundle.
    for (const QString &folder : {root + QStringLiteral("/Documents"), root + QStringLiteral("/Empty.app")}) {
        const auto global = UXFRApplicationPath::create(folder);
        ASSERT_TRUE(global) << folder.toStdString();
        EXPECT_TRUE(global->isGlobalApplication()) << folder.toStdString();
        EXPECT_EQ(global->executablePath(), UXFirewallGlobalApplicationPath);
        EXPECT_EQ(global->applicationName(), QStringLiteral("All Applications"));
        EXPECT_FALSE(global->isBundle());
    }

    EXPECT_FALSE(UXFRApplicationPath::create(QString()));
    EXPECT_FALSE(UXFRApplicationPath::createWithRawPath(QString()));
    // Comparing shared pointers compares addresses, so this requires the one shared global object
    // and not merely an equal one.
    EXPECT_EQ(UXFRApplicationPath::create(UXFirewallGlobalApplicationPath), UXFRApplicationPath::globalApplication());
    const QImage any = UXFRApplicationPath::globalApplication()->applicationImage(QSizeF(32, 32));
    ASSERT_FALSE(any.isNull());
    // Measured in device-independent units, so an image drawn for a dense screen passes too: 64 by
    // 64 pixels at a ratio of 2 count as 32 by 32.
    EXPECT_EQ(any.deviceIndependentSize(), QSizeF(32, 32));
}

TEST_F(UXFRApplicationPathTest, DesktopEntriesNameTheirPrograms)
{
    const QString tool = root + QStringLiteral("/opt/tool/tool-bin");
    writeFile(tool, "#!/bin/sh\n", true);
    // The entry launches this link while the lookup starts from the real file, so the two match
    // only if links are resolved for the comparison.
    ASSERT_TRUE(QFile::link(tool, root + QStringLiteral("/bin-tool")));
    // A subfolder becomes part of a desktop entry's identifier, joined by a hyphen:
    // vendor/tool-deluxe.desktop is "vendor-tool-deluxe", the name the icon is asked for below.
    const QString entry = root + QStringLiteral("/share/applications/vendor/tool-deluxe.desktop");
    // The command is made awkward on purpose: env and its assignment come before the program, the
    // path is quoted, and an option and a field code follow. The name in the second group must not
    // replace the one in the first.
    writeFile(entry, "[Desktop Entry]\nType=Application\nName=Tool Deluxe\nName[ru]=Инструмент\n"
                     "Exec=env LANG=C \"" + root.toUtf8() + "/bin-tool\" --new-window %u\nIcon=tool\n"
                     "[Desktop Action New]\nName=Other\n");

    // The program the entry launches (through a link) shows with its name and icon.
    const auto program = UXFRApplicationPath::create(tool);
    ASSERT_TRUE(program);
    EXPECT_EQ(program->executablePath(), tool);
    EXPECT_EQ(program->applicationName(), QStringLiteral("Tool Deluxe"));
    EXPECT_FALSE(program->isBundle());
    // Called only for the requests it causes; the image itself is not looked at.
    program->applicationImage();
    // value() gives an empty string when the list is too short, so a missing request fails the
    // comparison instead of reading past the end.
    EXPECT_EQ(workspace.iconRequests.value(0), QStringLiteral("vendor-tool-deluxe")) << "by the entry's identifier";
    EXPECT_EQ(workspace.iconRequests.value(1), tool) << "the file's icon when the theme has none";

    UXLocale::setPreferredLanguages({QStringLiteral("ru-RU")});
    EXPECT_EQ(UXFRApplicationPath::create(tool)->applicationName(), QStringLiteral("Инструмент"));

    // The entry itself stands for its program.
    const auto fromEntry = UXFRApplicationPath::create(entry);
    ASSERT_TRUE(fromEntry);
    // The path is the link as the entry writes it, not the file behind it; createForChosenProgram,
    // tested below, follows such links.
    EXPECT_EQ(fromEntry->executablePath(), root + QStringLiteral("/bin-tool"));
    // Reached through its entry the program counts as a bundle, with the entry file as bundle
    // path; reached by its own path above it did not.
    EXPECT_TRUE(fromEntry->isBundle());
    EXPECT_EQ(fromEntry->bundlePath(), entry);

    // A portable application folder.
    const QString appDir = root + QStringLiteral("/Portable.AppDir");
    writeFile(appDir + QStringLiteral("/AppRun"), "#!/bin/sh\n", true);
    // Exec is relative here and is found inside the folder; the entry gives the name while AppRun
    // is the program.
    writeFile(appDir + QStringLiteral("/portable.desktop"), "[Desktop Entry]\nName=Portable Tool\nExec=AppRun\n");
    const auto portable = UXFRApplicationPath::create(appDir);
    ASSERT_TRUE(portable);
    EXPECT_EQ(portable->executablePath(), appDir + QStringLiteral("/AppRun"));
    EXPECT_EQ(portable->bundlePath(), appDir);
    EXPECT_EQ(portable->applicationName(), QStringLiteral("Portable Tool"));
}

TEST_F(UXFRApplicationPathTest, DisplayResolutionsAreKeptPerPath)
{
    const QString folder = root + QStringLiteral("/Documents");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString viewerFolder = root + QStringLiteral("/Viewer.app");
    const QString viewer = makeApplication(viewerFolder, QStringLiteral("Viewer"));

    // A folder read from a list shows as itself, never as "All Applications".
    const auto shown = UXFRApplicationPath::displayApplicationWithPath(folder);
    ASSERT_TRUE(shown);
    EXPECT_FALSE(shown->isGlobalApplication());
    EXPECT_EQ(shown->executablePath(), folder);
    EXPECT_EQ(shown->applicationName(), QStringLiteral("Documents"));
    // The same object is returned, not an equal one, which shows that the first result was kept.
    EXPECT_EQ(UXFRApplicationPath::displayApplicationWithPath(folder), shown) << "kept";

    const auto application = UXFRApplicationPath::displayApplicationWithPath(viewer);
    ASSERT_TRUE(application);
    EXPECT_EQ(application->applicationName(), QStringLiteral("Viewer.app"));
    // Sizes 16, 16 and 32 give two requests, since the second call is served from the image kept
    // for its size. The requests name the application folder, not the program inside it.
    application->applicationImage(QSizeF(16, 16));
    application->applicationImage(QSizeF(16, 16));
    application->applicationImage(QSizeF(32, 32));
    EXPECT_EQ(workspace.iconRequests, (QList<QString>{viewerFolder, viewerFolder})) << "once per size";

    EXPECT_EQ(UXFRApplicationPath::displayApplicationWithPath(UXFirewallGlobalApplicationPath),
              UXFRApplicationPath::globalApplication());
    EXPECT_FALSE(UXFRApplicationPath::displayApplicationWithPath(QString()));

    // Purged: the disk is read again.
    writeFile(viewerFolder + QStringLiteral("/Contents/Info.plist"),
              infoPlist(QStringLiteral("Viewer"), QStringLiteral("Renamed")));
    // The list on disk already says "Renamed", but the kept result still answers; the new name
    // appears only after the purge below.
    EXPECT_EQ(UXFRApplicationPath::displayApplicationWithPath(viewer)->applicationName(), QStringLiteral("Viewer.app"));
    UXFRApplicationPath::purgeCache();
    EXPECT_EQ(UXFRApplicationPath::displayApplicationWithPath(viewer)->applicationName(), QStringLiteral("Renamed"));
}

// Any program can sit in a folder of its own making and ask a question: what
// stands where the folder's files should be (a FIFO, a device) is never
// waited on nor read without end; the program is named as if the file were
// missing.
TEST_F(UXFRApplicationPathTest, WhatStandsInPlaceOfAFoldersFilesHoldsNothing)
{
    // Sits in the tree wherever a file would normally be read; the check at the end tells whether
    // something waited on it.
    FifoTrap trap;
    // No property list: a FIFO.
    const QString quiet = root + QStringLiteral("/Apps/Quiet.app");
    // Without a readable list the program is found by the folder's own name: Quiet.app leads to
    // Contents/MacOS/Quiet.
    writeFile(quiet + QStringLiteral("/Contents/MacOS/Quiet"), "#!/bin/sh\n", true);
    ASSERT_TRUE(trap.make(quiet + QStringLiteral("/Contents/Info.plist")));
    // A property list whose strings table and icon are FIFOs.
    const QString named = root + QStringLiteral("/Apps/Named.app");
    const QString namedProgram = makeApplication(named, QStringLiteral("Named"), QStringLiteral("Named Tool"));
    // Replaces the list that makeApplication has just written with one that also names an icon
    // file, so that the icon lookup has a FIFO to run into.
    writeFile(named + QStringLiteral("/Contents/Info.plist"),
              "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleExecutable</key><string>Named</string>"
              "<key>CFBundleDisplayName</key><string>Named Tool</string>"
              "<key>CFBundleIconFile</key><string>Named.png</string></dict></plist>");
    // en.lproj fits the language set for the test, so this table is a candidate; with a FIFO in
    // its place the name must come from the list.
    ASSERT_TRUE(trap.make(named + QStringLiteral("/Contents/Resources/en.lproj/InfoPlist.strings")));
    ASSERT_TRUE(trap.make(named + QStringLiteral("/Contents/Resources/Named.png")));
    // An endless file as the property list.
    const QString endless = root + QStringLiteral("/Apps/Endless.app");
    writeFile(endless + QStringLiteral("/Contents/MacOS/Endless"), "#!/bin/sh\n", true);
    // /dev/zero never reports an end of file, so reading it whole would not return.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), endless + QStringLiteral("/Contents/Info.plist")));
    // Desktop entries: a FIFO among the installed ones, and a portable folder's.
    ASSERT_TRUE(trap.make(root + QStringLiteral("/share/applications/fifo.desktop")));
    const QString portable = root + QStringLiteral("/Portable.AppDir");
    writeFile(portable + QStringLiteral("/AppRun"), "#!/bin/sh\n", true);
    ASSERT_TRUE(trap.make(portable + QStringLiteral("/portable.desktop")));
    const QString tool = root + QStringLiteral("/bin/tool");
    writeFile(tool, "#!/bin/sh\n", true);

    struct Case
    {
        QString path;
        QString executable;
        QString name;
    } cases[] = {
        {quiet + QStringLiteral("/Contents/MacOS/Quiet"), quiet + QStringLiteral("/Contents/MacOS/Quiet"),
         QStringLiteral("Quiet.app")},
        {namedProgram, namedProgram, QStringLiteral("Named Tool")},
        {endless + QStringLiteral("/Contents/MacOS/Endless"), endless + QStringLiteral("/Contents/MacOS/Endless"),
         QStringLiteral("Endless.app")},
        {portable, portable + QStringLiteral("/AppRun"), QStringLiteral("Portable.AppDir")},
        {tool, tool, QStringLiteral("tool")},
    };
    UXLocale::setPreferredLanguages({QStringLiteral("en-US")});
    for (const Case &c : cases) {
        // Both entry points go through the same files, so each path is tried with both.
        for (const auto &application :
             {UXFRApplicationPath::create(c.path), UXFRApplicationPath::createWithRawPath(c.path)}) {
            ASSERT_TRUE(application) << c.path.toStdString();
            EXPECT_EQ(application->executablePath(), c.executable) << c.path.toStdString();
            EXPECT_EQ(application->applicationName(), c.name) << c.path.toStdString();
            // Images are requested as well because the icon is looked up separately from the name;
            // without this call the FIFO at Named.png would go untested.
            EXPECT_FALSE(application->applicationImage().isNull()) << c.path.toStdString();
        }
    }
    // Two objects were made for this folder, one per entry point, and each asked once, hence 2.
    EXPECT_EQ(workspace.iconRequests.count(named), 2) << "the folder's icon from the desktop, not from the FIFO";
    EXPECT_FALSE(trap.sprung()) << "a FIFO was waited on";
}

// A program the daemon reports inside an application folder, in each shape
// the folder may have: the folder names it only when it is whole; anything
// else names the program itself, never "All Applications".
TEST_F(UXFRApplicationPathTest, AProgramInsideAFolderIsNamedByTheFolderOnlyWhenItIsWhole)
{
    FifoTrap trap;
    // Foo.app/Contents/MacOS/payload in a folder of its own per shape.
    const auto shape = [&](const QString &name) { return root + QStringLiteral("/Shapes/") + name + QStringLiteral("/Foo.app"); };
    // Creates the program and returns its path; the property list is left to the caller, since its
    // state is what the shapes differ in.
    const auto payload = [&](const QString &name) {
        const QString program = shape(name) + QStringLiteral("/Contents/MacOS/payload");
        writeFile(program, "#!/bin/sh\n", true);
        return program;
    };
    const auto plist = [&](const QString &name) { return shape(name) + QStringLiteral("/Contents/Info.plist"); };

    const QString whole = payload(QStringLiteral("whole"));
    writeFile(plist(QStringLiteral("whole")), infoPlist(QStringLiteral("payload"), QStringLiteral("Foo Tool")));
    // The program is called Foo like its folder Foo.app, so it is found without a list; the one
    // called payload in the next shape is not.
    const QString guessed = shape(QStringLiteral("guessed")) + QStringLiteral("/Contents/MacOS/Foo");
    writeFile(guessed, "#!/bin/sh\n", true);
    const QString missing = payload(QStringLiteral("missing"));
    const QString locked = payload(QStringLiteral("locked"));
    // Unreadable, except to root, who reads a list naming no file there.
    writeFile(plist(QStringLiteral("locked")), infoPlist(QStringLiteral("Gone")));
    // Only the file loses its permissions, not the folder around it, so the temporary tree can
    // still be deleted.
    ASSERT_TRUE(QFile::setPermissions(plist(QStringLiteral("locked")), QFileDevice::Permissions()));
    const QString fifo = payload(QStringLiteral("fifo"));
    ASSERT_TRUE(trap.make(plist(QStringLiteral("fifo"))));
    const QString folder = payload(QStringLiteral("folder"));
    // Creates a directory at the list's own path, so the name exists but cannot be read as a file.
    ASSERT_TRUE(QDir().mkpath(plist(QStringLiteral("folder"))));
    const QString garbage = payload(QStringLiteral("garbage"));
    // The length is given because the data starts with a zero byte, at which a C string would end:
    // 2 bytes and 18 characters of markup make 20.
    writeFile(plist(QStringLiteral("garbage")), QByteArray("\x00\xff<plist><dict><key>", 20));
    const QString absent = payload(QStringLiteral("absent"));
    writeFile(plist(QStringLiteral("absent")), infoPlist(QStringLiteral("Gone")));
    const QString helper = payload(QStringLiteral("helper"));
    // Adds a list and a main program Foo beside the payload, which makes the folder whole; the
    // payload then stands for Foo.
    const QString helperMain = makeApplication(shape(QStringLiteral("helper")), QStringLiteral("Foo"));
    // A login item, whole, inside a folder without a program of its own.
    const QString login = makeApplication(root + QStringLiteral("/Shapes/login/Outer.app/Contents/Library/LoginItems/Inner.app"),
                                          QStringLiteral("Inner"));
    const QString shared = root + QStringLiteral("/Shapes/Shared");
    ASSERT_TRUE(QDir().mkpath(shared));

    // An empty bundle serves two checks below: isBundle() must be false and bundlePath() empty.
    struct Case
    {
        const char *shape;
        QString path;
        QString executable;
        QString name;
        QString bundle; // empty: not a bundle
    };
    const Case cases[] = {
        {"whole", whole, whole, QStringLiteral("Foo Tool"), shape(QStringLiteral("whole"))},
        {"no property list, the program named as the folder", guessed, guessed, QStringLiteral("Foo.app"),
         shape(QStringLiteral("guessed"))},
        {"no property list", missing, missing, QStringLiteral("payload"), {}},
        {"unreadable property list", locked, locked, QStringLiteral("payload"), {}},
        {"a FIFO as the property list", fifo, fifo, QStringLiteral("payload"), {}},
        {"a folder as the property list", folder, folder, QStringLiteral("payload"), {}},
        {"garbage as the property list", garbage, garbage, QStringLiteral("payload"), {}},
        {"the property list names a file that is not there", absent, absent, QStringLiteral("payload"), {}},
        // Another program of a whole application is the application.
        {"the property list names another program", helper, helperMain, QStringLiteral("Foo.app"),
         shape(QStringLiteral("helper"))},
        {"a login item in a folder without a program", login, login, QStringLiteral("Inner.app"),
         root + QStringLiteral("/Shapes/login/Outer.app/Contents/Library/LoginItems/Inner.app")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shape);
        // Four ways to resolve one path must agree here. They can, because no shape nests one
        // whole application in another; in the login shape the outer folder has no program, so
        // even create() stays with Inner.app.
        for (const auto &application :
             {UXFRApplicationPath::create(c.path), UXFRApplicationPath::createWithRawPath(c.path),
              UXFRApplicationPath::createForReportedProgram(c.path),
              UXFRApplicationPath::createForReportedProgram(c.path, true)}) {
            ASSERT_TRUE(application);
            EXPECT_FALSE(application->isGlobalApplication());
            EXPECT_EQ(application->executablePath(), c.executable);
            EXPECT_EQ(application->applicationName(), c.name);
            EXPECT_EQ(application->isBundle(), !c.bundle.isEmpty());
            EXPECT_EQ(application->bundlePath(), c.bundle);
        }
    }

    // A folder reported as the program: itself, while the folder as such
    // still stands for all applications.
    const auto reported = UXFRApplicationPath::createForReportedProgram(shared, true);
    // The folder is resolved as a reported program, so it keeps its own path and name; create() on
    // the same folder, further down, still gives the global marker.
    ASSERT_TRUE(reported);
    EXPECT_FALSE(reported->isGlobalApplication());
    EXPECT_EQ(reported->executablePath(), shared);
    EXPECT_EQ(reported->applicationName(), QStringLiteral("Shared"));
    EXPECT_TRUE(UXFRApplicationPath::create(shared)->isGlobalApplication());
    // A program reported under the marker's own path keeps that name.
    EXPECT_EQ(UXFRApplicationPath::createForReportedProgram(UXFirewallGlobalApplicationPath)->applicationName(),
              UXFirewallGlobalApplicationPath);
    // An empty path gives null, as with the other entry points.
    EXPECT_FALSE(UXFRApplicationPath::createForReportedProgram(QString()));
    EXPECT_FALSE(trap.sprung()) << "a FIFO was waited on";
}

// What a user drops or browses is resolved to the program it is, or refused.
TEST_F(UXFRApplicationPathTest, AChosenProgramIsTheFileItIsOrNothing)
{
    FifoTrap trap;
    const QString tool = root + QStringLiteral("/bin/tool");
    writeFile(tool, "#!/bin/sh\n", true);
    const QString link = root + QStringLiteral("/links/tool-link");
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/links")));
    ASSERT_TRUE(QFile::link(tool, link));
    const QString viewer = makeApplication(root + QStringLiteral("/Apps/Viewer.app"), QStringLiteral("Viewer"),
                                           QStringLiteral("Picture Viewer"));
    // There is no list and the name does not match Foo.app, so the folder has no program of its
    // own: choosing the payload works, choosing the folder is refused.
    const QString payload = root + QStringLiteral("/Apps/Foo.app/Contents/MacOS/payload");
    writeFile(payload, "#!/bin/sh\n", true);
    // Lies outside share/applications, so it is not an installed entry: choosing the tool directly
    // still shows "tool", and "Tool Deluxe" appears only when the entry itself is chosen.
    const QString entry = root + QStringLiteral("/entries/tool.desktop");
    writeFile(entry, "[Desktop Entry]\nType=Application\nName=Tool Deluxe\nExec=" + link.toUtf8() + " %F\n");
    const QString fifo = root + QStringLiteral("/pipes/fifo");
    ASSERT_TRUE(trap.make(fifo));
    const QString document = root + QStringLiteral("/notes.txt");
    // Written without the executable flag, which is the reason it is refused.
    writeFile(document, "notes");
    const QString folder = root + QStringLiteral("/Documents");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Canonical, because following /proc/self/exe gives the real file, while the path the tests
    // were started by may contain links.
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    // Application folders whose program is a link to the tool.
    const QString portable = root + QStringLiteral("/Apps/Tool.AppDir");
    ASSERT_TRUE(QDir().mkpath(portable));
    ASSERT_TRUE(QFile::link(tool, portable + QStringLiteral("/AppRun")));
    const QString bundled = root + QStringLiteral("/Apps/Linked.app");
    ASSERT_TRUE(QDir().mkpath(bundled + QStringLiteral("/Contents/MacOS")));
    // No list is written; the link is found because it is named Linked like its folder.
    ASSERT_TRUE(QFile::link(tool, bundled + QStringLiteral("/Contents/MacOS/Linked")));

    struct Case
    {
        const char *what;
        QString path;
        QString executable; // empty: refused
        QString name;
    };
    // Chosen programs come back as canonical paths. The temporary directory may itself lie behind
    // a link, so the expected value is made canonical too instead of using the path as built.
    const QString realTool = QFileInfo(tool).canonicalFilePath();
    // The same link gives two names: choosing Linked.app keeps the folder's name, while choosing
    // the link inside it leads to the file outside the folder, so the name is "tool". The
    // executable is the real file both times.
    const Case cases[] = {
        {"a program", tool, realTool, QStringLiteral("tool")},
        {"a link to a program", link, realTool, QStringLiteral("tool")},
        {"the kernel's link to this process's program", QStringLiteral("/proc/self/exe"), self,
         QFileInfo(self).fileName()},
        {"an application folder", root + QStringLiteral("/Apps/Viewer.app"), QFileInfo(viewer).canonicalFilePath(),
         QStringLiteral("Picture Viewer")},
        {"a program in a folder without one of its own", payload, QFileInfo(payload).canonicalFilePath(),
         QStringLiteral("payload")},
        {"a desktop entry launching through a link", entry, realTool, QStringLiteral("Tool Deluxe")},
        {"a portable application folder whose program is a link", portable, realTool, QStringLiteral("Tool.AppDir")},
        {"an application folder whose program is a link", bundled, realTool, QStringLiteral("Linked.app")},
        {"the link inside an application folder", bundled + QStringLiteral("/Contents/MacOS/Linked"), realTool,
         QStringLiteral("tool")},
        {"a FIFO", fifo, {}, {}},
        {"a folder that is no application", folder, {}, {}},
        {"a file that is not executable", document, {}, {}},
        {"nothing there", root + QStringLiteral("/missing"), {}, {}},
        {"an application folder without its program", root + QStringLiteral("/Apps/Foo.app"), {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto application = UXFRApplicationPath::createForChosenProgram(c.path);
        // An empty expected path marks a refusal, which is a null result; the loop moves on before
        // anything dereferences it.
        if (c.executable.isEmpty()) {
            EXPECT_FALSE(application);
            continue;
        }
        ASSERT_TRUE(application);
        EXPECT_EQ(application->executablePath(), c.executable);
        EXPECT_EQ(application->applicationName(), c.name);
        EXPECT_FALSE(application->isGlobalApplication());
    }
    // Checked after the loop, since the FIFO is one of the chosen paths and must be refused
    // without being opened for reading.
    EXPECT_FALSE(trap.sprung()) << "a FIFO was waited on";
}

} // namespace
