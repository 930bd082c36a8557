// The help viewer's book and its limits, and the log viewer.
#include "UX/shared/UXHelpViewController.h"
#include "UX/news/UXLogPanelController.h"

#include "UX/buttons/UXButton.h"
#include "UX/preferences/UXPreferencesHelp.h"
#include "UX/text/UXBundle.h"
#include "UX/text/UXLocale.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UXFakeWorkspace.h"
#include "tests/support/UXWindowSystemInput.h"
#include "UX/toolkit/UXBaseWindow.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QPointer>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextDocument>
#include <gtest/gtest.h>

#include <thread>

namespace {

// Makes the parent folders first, so a test can name a file several levels below an empty
// temporary folder. ASSERT_TRUE returns from this helper alone, so after a failed open the test is
// marked failed but still runs on. The QFile closes when it goes out of scope, so the bytes can be
// read back as soon as the call returns.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

TEST(HelpBook, PicksThePreferredLocalisationElseTheDevelopmentOne)
{
    QTemporaryDir dir;
    const QString book = dir.path() + "/Book.help";
    writeFile(book + "/en.lproj/index.html", "<p>English</p>");
    writeFile(book + "/de.lproj/index.html", "<p>Deutsch</p>");
    // A language folder without index.html must not count as a translation: {"ru", "de"} has to
    // pass over it to German, and {"ru"} alone has to end at English.
    writeFile(book + "/ru.lproj/other.html", "<p>no index</p>");
    // The dictionary entry names the book's folder relative to the bundle path, so the book is
    // looked for at dir/Book.help.
    const UXBundle bundle(dir.path(), {{"CFBundleHelpBookFolder", "Book.help"}});
    const struct
    {
        // Languages in order of preference. "de-AT" has no folder of its own and is served by
        // de.lproj; "fr" has nothing near it and falls back to English.
        QStringList languages;
        const char *expected;
    } cases[] = {
        {{"fr"}, "/en.lproj/index.html"},
        {{"de-AT", "en"}, "/de.lproj/index.html"},
        {{"ru", "de"}, "/de.lproj/index.html"},
        {{"ru"}, "/en.lproj/index.html"},
    };
    for (const auto &c : cases) {
        // The preferred languages are shared state, so they are set before each lookup and reset
        // after the loop to keep them from reaching later tests.
        UXLocale::setPreferredLanguages(c.languages);
        EXPECT_EQ(UX::helpBookIndexPath(bundle), book + c.expected) << c.languages.join(",").toStdString();
    }
    UXLocale::reset();
    // A bundle that names no book, and one that names a folder that does not exist, both give an
    // empty path.
    EXPECT_TRUE(UX::helpBookIndexPath(UXBundle(dir.path())).isEmpty());
    EXPECT_TRUE(UX::helpBookIndexPath(UXBundle(dir.path(), {{"CFBundleHelpBookFolder", "Missing.help"}})).isEmpty());
}

TEST(HelpBook, OurBookHasEveryPreferencesPageInEveryLanguage)
{
    const QStringList pages = {"general_settings.html", "settings_scanner.html", "settings_guard.html",
                               "settings_gate.html", "exclusions_guard_scanner.html", "exclusions_gate.html",
                               "applications.html", "exclusions_camera_and_microphone.html", "firewall.html",
                               "network.html", "update.html", "velka_cloud.html", "central_protection_mode.html"};
    const struct
    {
        QStringList languages;
        // A regional folder serves its own region only: "pt-PT" does not take pt-BR.lproj but goes
        // on to the next preference, Russian. "de-DE" matches no folder and gets English.
        const char *folder;
        const char *title; // the index's heading in that language
    } cases[] = {
        {{"en-US"}, "/en.lproj/", "Velka Help"},
        {{"ru-RU"}, "/ru.lproj/", "Справка Velka"},
        {{"pt-BR"}, "/pt-BR.lproj/", "Ajuda do Velka"},
        {{"pt-PT", "ru"}, "/ru.lproj/", "Справка Velka"},
        {{"de-DE"}, "/en.lproj/", "Velka Help"},
    };
    for (const auto &c : cases) {
        UXLocale::setPreferredLanguages(c.languages);
        const QString index = UX::helpBookIndexPath(UXBundle::mainBundle());
        EXPECT_TRUE(index.contains(QLatin1String(c.folder))) << index.toStdString();
        // A new viewer for each language, made after the languages are set. Its index heading is
        // read before openPage replaces the text in the browser.
        UXHelpViewController help;
        help.viewWillAppear();
        EXPECT_TRUE(help.browser()->toPlainText().contains(QString::fromUtf8(c.title))) << c.folder;
        for (const QString &page : pages) {
            // The file is looked for on disk as well, because openPage also returns true for a
            // page the book lacks and shows the index in its place. The browser's source is
            // compared below for the same reason.
            EXPECT_TRUE(QFileInfo(QFileInfo(index).path() + "/" + page).isFile()) << c.folder << page.toStdString();
            EXPECT_TRUE(help.openPage(page)) << page.toStdString();
            EXPECT_TRUE(help.browser()->source().toString().endsWith(QLatin1String(c.folder) + page))
                << help.browser()->source().toString().toStdString();
        }
    }
    UXLocale::reset();
}

TEST(HelpBook, APageTheBookLacksIsLoggedAndShowsTheIndex)
{
    UXHelpViewController help;
    help.viewWillAppear();
    // The viewer leaves the index first. Otherwise the index found at the end could simply be the
    // page it started on.
    ASSERT_TRUE(help.openPage("firewall.html"));
    {
        // The capture lives only in this block, so the count of one covers this single openPage
        // call.
        KRTest::LogCapture log;
        EXPECT_TRUE(help.openPage("exclusions_privacy.html"));
        EXPECT_EQ(log.count(QStringLiteral("[ERROR]"), QStringLiteral("exclusions_privacy.html")), 1) << log.text().toStdString();
    }
    EXPECT_TRUE(help.browser()->source().toString().endsWith("/index.html"));
    // This is the heading of the English index, so the check needs preferred languages that lead
    // to English.
    EXPECT_TRUE(help.browser()->toPlainText().contains("Velka Help"));
    // Names that cannot be pages of the book open nothing.
    for (const char *bad : {"../index.html", "/etc/passwd", "index.html#x", "http://x/a.html", ""})
        EXPECT_FALSE(help.openPage(QString::fromUtf8(bad))) << bad;
}

TEST(HelpBook, BrowserStaysInsideTheBook)
{
    // Stands in for the system's URL opener and records what it is asked to open. It must be
    // installed before a link is followed, or the link would go to the real one.
    UXFakeWorkspace workspace;
    UXWorkspaceScope installed(workspace);
    QTemporaryDir dir;
    const QString book = dir.path() + "/Book.help";
    // Lies next to the book, two levels above the page folder: from Book.help/en.lproj,
    // "../../secret.txt" leads exactly here.
    writeFile(dir.path() + "/secret.txt", "secret");
    writeFile(book + "/en.lproj/page.html", "<p>Second page</p>");
    writeFile(book + "/en.lproj/index.html",
              "<p>Index</p><img src=\"../../secret.txt\"><script>document.write('ran')</script>");
    // The index path is given directly, so neither a bundle nor the preferred languages take part
    // in this test.
    UXHelpViewController help(book + "/en.lproj/index.html");
    help.viewWillAppear();
    UXHelpBrowser &browser = *help.browser();
    EXPECT_TRUE(browser.toPlainText().contains("Index"));
    // Missing "ran" shows two things: the script was not run, and its source, which holds the same
    // word, was not printed as text.
    EXPECT_FALSE(browser.toPlainText().contains("ran"));

    // Four ways out of the book: a relative climb, an absolute file URL, a compiled-in resource
    // and a web address. An invalid variant means that nothing was loaded.
    EXPECT_FALSE(browser.loadResource(QTextDocument::HtmlResource, QUrl("../../secret.txt")).isValid());
    EXPECT_FALSE(browser.loadResource(QTextDocument::HtmlResource, QUrl::fromLocalFile(dir.path() + "/secret.txt")).isValid());
    EXPECT_FALSE(browser.loadResource(QTextDocument::HtmlResource, QUrl("qrc:/Resources/en.lproj/Localizable.strings")).isValid());
    EXPECT_FALSE(browser.loadResource(QTextDocument::HtmlResource, QUrl("http://127.0.0.1:1/x.png")).isValid());
    // The counterpart to the refusals above: a page next to the index still loads, so loadResource
    // is not simply refusing everything.
    EXPECT_TRUE(browser.loadResource(QTextDocument::HtmlResource, QUrl("page.html")).isValid());

    // Each of these links must be ignored altogether, neither moving the browser from the index
    // nor reaching the workspace. Both are checked once after the loop.
    for (const char *link : {"../../secret.txt", "file:///etc/passwd", "velka://threats", "javascript:alert(1)", "ftp://x/y"})
        browser.followLink(QUrl(QString::fromUtf8(link)));
    EXPECT_TRUE(browser.source().toLocalFile().endsWith("/index.html"));
    EXPECT_TRUE(workspace.openedURLs.isEmpty());
    // A web link leaves through the workspace, and the browser stays where it is. The relative
    // link that follows therefore still resolves against the index's folder.
    browser.followLink(QUrl("https://velka.example/support"));
    EXPECT_EQ(workspace.openedURLs, QList<QUrl>{QUrl("https://velka.example/support")});
    browser.followLink(QUrl("page.html"));
    EXPECT_TRUE(browser.toPlainText().contains("Second page"));
}

TEST(HelpBook, PreferencesHelpButtonsReachTheBook)
{
    QStringList opened;
    // The recorder holds a reference to the local list, so it must not stay installed beyond this
    // test. The second setHelpPageOpener call replaces it.
    UX::setHelpPageOpener([&](const QString &page) { opened << page; });
    EXPECT_TRUE(UX::openHelpPage("update.html"));
    EXPECT_EQ(opened, QStringList{"update.html"});
    UX::setHelpPageOpener([](const QString &page) { UXOpenHelpPage(page); });
    EXPECT_TRUE(UXOpenHelpPage("network.html"));
    EXPECT_FALSE(UXOpenHelpPage("../network.html"));
    // UXOpenHelpPage returns only a bool, so the window it opened has to be found by its title
    // among the visible top-level windows.
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->windowTitle() == QStringLiteral("Velka Help"))
            top->close(); // deletes itself
    // Runs what closing has queued, so that nothing of the help window is left over for the next
    // test.
    KRTest::drainEvents();
}

TEST(LogViewer, LinesFromAnyThreadAreBoundedAndCleared)
{
    UXLogView view(QRectF(0, 0, 400, 300));
    const auto destination = view.destination();
    destination->writeLine("first");
    destination->writeLine("second");
    EXPECT_TRUE(view.text().isEmpty()); // delivered on the main thread, later
    ASSERT_TRUE(KRTest::waitFor([&] { return !view.text().isEmpty(); }));
    // Each line gets its own newline and the order of writing is kept. The wait ends at the first
    // text seen, so both lines must have arrived by then.
    EXPECT_EQ(view.text(), QStringLiteral("first\nsecond\n"));

    // Writes 500 lines more than the view keeps, from another thread. Numbering starts at 0, so
    // the last line is maximumLineCount + 499.
    std::thread writer([destination] {
        for (int i = 0; i < UXLogView::maximumLineCount + 500; ++i)
            destination->writeLine(QStringLiteral("line %1").arg(i));
    });
    // The main thread is blocked here and cannot take any lines, so writeLine must return without
    // waiting for it. A blocking hand-over would hang the test.
    writer.join();
    const QString last = QStringLiteral("line %1\n").arg(UXLogView::maximumLineCount + 499);
    ASSERT_TRUE(KRTest::waitFor([&] { return view.text().endsWith(last); }));
    // One block above the limit is allowed because the text ends in a newline, which leaves an
    // empty block after the last line.
    EXPECT_LE(view.textView()->document()->blockCount(), UXLogView::maximumLineCount + 1);
    // "first" was the oldest line, so its absence shows that trimming takes lines from the start.
    EXPECT_FALSE(view.text().contains("first"));

    // Clearing acts at once, unlike writeLine, so no wait comes before the check.
    view.clear();
    EXPECT_TRUE(view.text().isEmpty());
}

TEST(LogViewer, SaveIsAtomicAndReportsFailure)
{
    QTemporaryDir dir;
    UXLogView view(QRectF(0, 0, 400, 300));
    // Puts the lines into the view directly, so they can be saved without running the event loop.
    view._writeLines({"alpha", "beta"});
    const QString path = dir.path() + "/log.txt";
    // The result is an optional error: empty means the file was written, and a value means that
    // saving failed. Hence EXPECT_FALSE for success and has_value() for the missing folder, which
    // saving does not create.
    EXPECT_FALSE(view.saveToPath(path));
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("alpha\nbeta\n"));
    EXPECT_TRUE(view.saveToPath(dir.path() + "/missing/folder/log.txt").has_value());

    QString asked;
    // Takes the place of the file dialog and answers inside the call with "log.txt.2". The file is
    // therefore there when _saveToFile returns, and no wait is needed.
    view.setSaveChooser([&](QWidget *, std::function<void(const QString &)> chosen) { chosen(path + ".2"); asked = path; });
    view._saveToFile();
    EXPECT_TRUE(QFile::exists(path + ".2"));
}

// The save dialog, answered with Return in its name field (its completion
// list open) over a file that exists: no question, the dialog outlives the
// key, and the text is written on a later turn.
TEST(LogViewer, ReturnInTheSaveDialogWritesAfterTheKeyHasReturned)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("velka-log.txt"));
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // Known old content, so that "not written yet" can be told from "replaced".
    old.write("an older log");
    old.close();
    UXBaseWindow window(QRectF(0, 0, 400, 300));
    auto *view = new UXLogView(QRectF(0, 0, 400, 300));
    window.contentView()->addSubview(view);
    window.show();
    view->_writeLines({"alpha"});

    // No chooser is set here, so a real file dialog opens and the call returns while it is still
    // open.
    view->_saveToFile();
    QFileDialog *dialog = UXTest::waitForFileDialog();
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(dialog->testOption(QFileDialog::DontConfirmOverwrite)) << "Qt's question runs a nested loop";
    ASSERT_TRUE(UXTest::typeWithCompletionListOpen(*dialog, path));
    // Turns null when the dialog is deleted, so its end can be awaited without touching a dead
    // object.
    const QPointer<QFileDialog> alive(dialog);
    EXPECT_FALSE(UXTest::destroyedDuring(dialog, [] { UXTest::pressReturn(); }));
    // Opens the file anew on each call. An unreadable file gives empty bytes, which match neither
    // text, so the wait below just goes on.
    auto written = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    EXPECT_EQ(written(), QByteArray("an older log")) << "written inside the key event";
    // The whole content is compared: the old text has 12 bytes and the new one 6, so a file
    // written over without being cut short would not match.
    ASSERT_TRUE(KRTest::waitFor([&] { return written() == QByteArray("alpha\n"); })) << written().toStdString();
    EXPECT_TRUE(KRTest::waitFor([&] { return alive.isNull(); }));
}

TEST(LogViewer, ButtonsFloatWhileThePointerIsOver)
{
    UXLogView view(QRectF(0, 0, 400, 300));
    // With a view 400 wide, Save spans 290 to 390 and leaves 10 points at the right edge. Clear
    // spans 190 to 290 and touches it.
    EXPECT_EQ(view._saveButtonRect(), QRectF(290, 10, 100, 24));
    EXPECT_EQ(view._clearButtonRect(), QRectF(190, 10, 100, 24));
    // isHidden reads the button's own flag. The view is never shown here, so isVisible would be
    // false throughout and prove nothing.
    EXPECT_TRUE(view.saveButton()->isHidden());
    QEvent enter(QEvent::Enter);
    // The event goes to the text view's viewport and is delivered inside the call, so the buttons
    // can be checked on the next line.
    QCoreApplication::sendEvent(view.textView()->viewport(), &enter);
    EXPECT_FALSE(view.saveButton()->isHidden());
    EXPECT_FALSE(view.clearButton()->isHidden());
    // Hiding the view puts the buttons away too, although no leave event has come.
    view.setHidden(true);
    EXPECT_TRUE(view.saveButton()->isHidden());
}

TEST(LogViewer, LevelPopUpOrderAndTitles)
{
    UXLogLevelPopUpButton popUp(QRectF(0, 0, 120, 24));
    ASSERT_EQ(popUp.numberOfItems(), 5);
    // A tag is the log level and differs from the item's position: Error comes first with level 2,
    // Debug third with level 0. Code must go by the tag, not by the index.
    const int tags[] = {2, 1, 0, 3, 4};
    const char *titles[] = {"Error", "Warning", "Debug", "Info", "Notice"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(popUp.tagAtIndex(i), tags[i]);
        EXPECT_EQ(popUp.itemTitleAtIndex(i), QString::fromUtf8(titles[i]));
    }
    EXPECT_EQ(popUp.logLevel(), 2u);
    popUp.setLogLevel(4);
    EXPECT_EQ(popUp.logLevel(), 4u);
    // Level 5 is one past the highest, and gives an empty string instead of some other level's
    // title.
    EXPECT_TRUE(UXLogLevelPopUpButton::_localizedLogLevelString(5).isEmpty());

    UXLogPanelController controller;
    EXPECT_FALSE(controller.isVisible());
    controller.setVisible(true);
    EXPECT_TRUE(controller.isVisible());
    controller.setVisible(false);
    EXPECT_FALSE(controller.isVisible());
    // The panel has a destination even while it is hidden.
    EXPECT_TRUE(controller.destination());
}
