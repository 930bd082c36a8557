// The delegate's own rules without a suite: the log file it accepts, the
// set of opened files, the quit rule; what a start hands over.
#include "app/AppDelegate.h"
#include "app/AppOpenIntake.h"

#include "base/KRLog.h"
#include "UX/application/UXDeployTool.h"
#include "app/UXManagerController.h"
#include "platform/KRFakeURLIntake.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QUrl>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Takes the place of the popover and writes down each set of files the delegate passes on, so the
// delegate's rules can be checked with no suite, no window and no core. The other tests here need
// no popover: one opens log files at good and bad destinations, the other turns launch arguments
// into texts and feeds them through an intake that sorts links from files.
class FilesPopover final : public UXPopoverController
{
public:
    void open() override {}
    void showPreferences() override {}
    void openFiles(const QSet<QString> &paths) override { opened << paths; }
    void showCustomPopover(const std::shared_ptr<UXPopover> &) override {}
    std::shared_ptr<UXCore> core() const override { return nullptr; }
    void setCore(std::shared_ptr<UXCore>) override {}
    bool isVisible() const override { return false; }
    void setVisible(bool) override {}
    // Cancel is the answer to whoever asks, so the immediate quit expected at a session's end or a
    // signal cannot come from here.
    UXTerminateReply applicationShouldTerminate() const override { return UXTerminateCancel; }
    void setApplicationShouldTerminate(UXTerminateReply) override {}
    // One element for each call, so a request split in two would show in the count.
    QList<QSet<QString>> opened;
};

// Never calls back, so no core ever arrives through it.
class NoDeploy final : public UXDeployTool
{
public:
    void deploy(KRCompletion) override {}
    void getCoreForPopover(std::shared_ptr<UXPopoverController>, UXCorePro::CoreBlock) override {}
};

TEST(AppDelegateTest, TheLogFileMustBeARegularFileOfTheUserReachedWithoutALink)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fresh = dir.filePath(QStringLiteral("fresh.log"));
    auto destination = AppDelegate::safeFileDestination(fresh);
    ASSERT_TRUE(destination);
    destination->writeLine(QStringLiteral("one"));
    // Let go of before the next call, which then has to open a file that exists already.
    destination.reset();
    struct stat status = {};
    ASSERT_EQ(::stat(QFile::encodeName(fresh).constData(), &status), 0);
    // The mask drops the file type bits and leaves the permissions: 0600 is reading and writing
    // for the owner.
    EXPECT_EQ(status.st_mode & 0777, 0600u) << "made for the user alone";

    // Appended to, never truncated; a file URL names it as well.
    destination = AppDelegate::safeFileDestination(QUrl::fromLocalFile(fresh).toString());
    ASSERT_TRUE(destination);
    destination->writeLine(QStringLiteral("two"));
    destination.reset();
    QFile file(fresh);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("one") && text.contains("two")) << text.constData();

    const QString target = dir.filePath(QStringLiteral("target"));
    QFile(target).open(QIODevice::WriteOnly);
    const QString link = dir.filePath(QStringLiteral("link.log"));
    ASSERT_TRUE(QFile::link(target, link));
    const QString fifo = dir.filePath(QStringLiteral("fifo.log"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The link leads to a regular file of the same user, so being a link is the only ground to
    // refuse it. The last path shows that missing folders are not created.
    for (const QString &refused : {link, fifo, dir.path(), QStringLiteral("relative.log"), QString(),
                                   QStringLiteral("http://example.com/log"), dir.filePath(QStringLiteral("no/such/dir.log"))}) {
        SCOPED_TRACE(refused.toStdString());
        EXPECT_FALSE(AppDelegate::safeFileDestination(refused));
    }
    // The target starts empty, so a size of 0 rules out a write that came before the refusal.
    EXPECT_EQ(QFileInfo(target).size(), 0) << "nothing written through the link";
}

TEST(AppDelegateTest, OpenedFilesGoAsOneSetAndOnlyTheUsersQuitIsRefused)
{
    auto popover = std::make_shared<FilesPopover>();
    auto delegate = AppDelegate::create({popover, std::make_shared<UXManagerControllerPro>(),
                                         std::make_shared<NoDeploy>(), [](const QString &) {}});
    delegate->openFiles({QStringLiteral("/a"), QStringLiteral("/b"), QStringLiteral("/a")});
    // An empty request is passed on too, as an empty set; it is not swallowed.
    delegate->openFiles({});
    ASSERT_EQ(popover->opened.size(), 2);
    EXPECT_EQ(popover->opened[0], (QSet<QString>{QStringLiteral("/a"), QStringLiteral("/b")}));
    EXPECT_TRUE(popover->opened[1].isEmpty());

    EXPECT_EQ(delegate->applicationShouldTerminate(UXTerminationRequestUser), UXTerminateCancel);
    // The popover would cancel here as well, but a session's end and a signal are not held up by
    // it.
    EXPECT_EQ(delegate->applicationShouldTerminate(UXTerminationRequestSessionEnd), UXTerminateNow);
    EXPECT_EQ(delegate->applicationShouldTerminate(UXTerminationRequestSignal), UXTerminateNow);
}

TEST(AppDelegateTest, LaunchTextsAndTheirSplitIntoLinksAndFiles)
{
    const QString cwd = QDir::currentPath();
    // Six arguments give five texts, as the empty one is dropped. A relative path is made absolute
    // here, since the program that reads the text may run in another folder.
    const QStringList texts = AppOpenIntake::launchTexts(
        {QStringLiteral("velka://threats"), QStringLiteral("/tmp/a b"), QStringLiteral("rel/x"),
         QStringLiteral("file:///tmp/c"), QString(), QStringLiteral(":/d")});
    ASSERT_EQ(texts.size(), 5);
    EXPECT_EQ(texts[0], QStringLiteral("velka://threats"));
    EXPECT_EQ(texts[1], QStringLiteral("file:///tmp/a%20b"));
    EXPECT_EQ(QUrl(texts[2]).toLocalFile(), QDir(cwd).absoluteFilePath(QStringLiteral("rel/x")));
    EXPECT_EQ(texts[3], QStringLiteral("file:///tmp/c"));
    // A name that Qt would take for one of its resources is a file of the current folder.
    EXPECT_EQ(QUrl(texts[4]).toLocalFile(), QDir::cleanPath(cwd + QStringLiteral("/:/d")));

    auto fake = std::make_shared<KRFakeURLIntake>();
    // The callbacks hold references to both lists, which are declared before the intake and so
    // outlive it.
    QList<QStringList> files;
    QStringList links;
    AppOpenIntake intake(fake, [&](const QStringList &paths) { files << paths; });
    ASSERT_TRUE(intake.start([&](const QString &text) { links << text; }));
    for (const QString &text : texts)
        fake->receive(text);
    // Names a file on another machine, so it ends up neither among the links nor among the files.
    fake->receive(QStringLiteral("file://otherhost/etc/passwd"));
    fake->receive(QStringLiteral("file::/Resources/x")); // no path from the root: dropped
    EXPECT_EQ(links, QStringList({QStringLiteral("velka://threats")}));
    EXPECT_TRUE(files.isEmpty()) << "on a later turn";
    ASSERT_TRUE(KRTest::waitFor([&] { return !files.isEmpty(); }));
    // Turns the loop further after the first batch, so that a second one would be counted below.
    KRTest::drainEvents();
    ASSERT_EQ(files.size(), 1) << "one request";
    // Four of the five texts are files, in the order received, with "%20" turned back into a
    // space.
    EXPECT_EQ(files[0], QStringList({QStringLiteral("/tmp/a b"), QDir(cwd).absoluteFilePath(QStringLiteral("rel/x")),
                                     QStringLiteral("/tmp/c"), QDir::cleanPath(cwd + QStringLiteral("/:/d"))}));
    intake.stop();
}

} // namespace
