// Modal sessions (the flag, the end time, the notifications around every
// run, nested runs, the level), the open panel over the file dialog, and
// the alerts run modally or as sheets.
//
// The first test sees the process before any run: keep it first.
#include "UX/buttons/UXButton.h"
#include "UX/buttons/NSAlert+VLK.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "UX/toolkit/UXModalSession.h"
#include "UX/toolkit/UXOpenPanel.h"
#include "KR/core/NSNotificationCenter+KR.h"
#include "platform/KRFakeScheduler.h"
#include "tests/support/QtPrinting.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UXWindowSystemInput.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QWindow>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <optional>

namespace {

// Records the modal-session notifications as "will:<name>" / "did:<name>".
struct SessionLog
{
    // Both handlers capture this, so a log has to stay at one address for as long as it is
    // subscribed; don't copy or move it.
    SessionLog()
    {
        const auto &center = KRNotificationCenter::defaultCenter();
        // No sender is named, so a single subscription hears the runs of different panels; the
        // nested test gets both of its names this way.
        subscriptions += KR::observeForName(center, UXModalSessionWillRunNotification, nullptr,
                                            [this](const KRNotification &n) {
                                                entries << QStringLiteral("will:") + name(n.object);
                                                // The flag is sampled inside the handler because it
                                                // may have changed again by the time the test looks.
                                                activeAtWill = UXIsModalSessionActive();
                                            });
        subscriptions += KR::observeForName(center, UXModalSessionDidStopNotification, nullptr,
                                            [this](const KRNotification &n) {
                                                entries << QStringLiteral("did:") + name(n.object);
                                                activeAtDid = UXIsModalSessionActive();
                                            });
    }
    // No object gives "-", while an object without a name gives an empty string, so an unnamed
    // panel is logged as a bare "will:".
    static QString name(const QObject *object) { return object ? object->objectName() : QStringLiteral("-"); }

    QStringList entries;
    // Both flags start at the opposite of what the tests expect, so a handler that never ran fails
    // the check instead of passing it by chance.
    bool activeAtWill = false;
    bool activeAtDid = true;
    // Declared last and so destroyed first, while the members its handlers write to still exist.
    KRSubscriptions subscriptions;
};

// A panel the test ends by hand.
class ScriptedPanel : public UXModalPanel
{
public:
    explicit ScriptedPanel(const QString &name) { setObjectName(name); }
    // Only stores the completion and returns, which leaves the run open until the test calls end.
    void beginModal(Completion done) override { m_Done = std::move(done); }
    QWidget *panelWindow() const override { return nullptr; }
    void end(long response)
    {
        // The completion is moved out and the member cleared before the call. A second end then
        // finds nothing to call, and a completion that runs this panel again can store a new one
        // without losing it. The explicit null is needed because a moved-from std::function has no
        // specified state.
        Completion done = std::move(m_Done);
        m_Done = nullptr;
        if (done)
            done(response);
    }
    bool isRunning() const { return static_cast<bool>(m_Done); }

private:
    Completion m_Done;
};

// Answers at once, inside beginModal.
class ImpatientPanel : public UXModalPanel
{
public:
    // The earliest answer a panel can give: the response arrives before beginModal has returned,
    // while UXRunModalAndNotify is still on the stack.
    void beginModal(Completion done) override { done(UXModalResponseOK); }
    QWidget *panelWindow() const override { return nullptr; }
};

// Hidden dialogs are passed over, because a dialog that has ended can exist for a while before it
// is deleted. Gives null when none is visible.
QFileDialog *shownFileDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

} // namespace

TEST(ModalSession, BeforeAnyRunNothingIsActiveAndNoneHasEnded)
{
    // The state is the process's: other tests of this executable may have run
    // sessions already, so look at it in a fresh process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in a child process. In the "threadsafe" style that child starts the
    // executable again and runs just this test, so it inherits nothing from sessions run earlier.
    // The result travels in the exit code, 0 for a fresh state, and _Exit leaves without running
    // destructors or exit handlers. An end that never happened is told as the largest float, not
    // as zero or infinity.
    EXPECT_EXIT(
        {
            const bool fresh = !UXIsModalSessionActive()
                && UXTimeIntervalFromLastModalSessionEnd() == 3.4028234663852886e38
                && UXTimeIntervalFromLastModalSessionEnd() == double(std::numeric_limits<float>::max());
            std::_Exit(fresh ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(ModalSession, EveryRunIsBookkeptAroundItNestedRunsIncluded)
{
    // Time moves only when the test advances this clock, so the intervals below can be compared
    // almost exactly.
    KRFakeScheduler clock;
    SessionLog log;
    auto outer = std::make_shared<ScriptedPanel>(QStringLiteral("outer"));
    auto inner = std::make_shared<ScriptedPanel>(QStringLiteral("inner"));
    QList<long> results;

    // The call returns with the panel still open; there is no nested event loop, which is why the
    // test can go on and end the panels itself.
    UXRunModalAndNotify(outer, [&](long response) {
        results << response;
        log.entries << QStringLiteral("completion:outer");
    });
    EXPECT_TRUE(log.activeAtWill);
    EXPECT_TRUE(UXIsModalSessionActive());
    EXPECT_TRUE(outer->isRunning());

    // The factor of ten tells the two completions apart: the inner OK, 1, is recorded as 10 and
    // the outer Cancel as 0.
    UXRunModalAndNotify(inner, [&](long response) { results << response * 10; });
    inner->end(UXModalResponseOK);
    // A flag, not a count: the inner run's end clears it.
    EXPECT_FALSE(log.activeAtDid);
    EXPECT_FALSE(UXIsModalSessionActive());
    // The time counts from the inner run's end although the outer panel is still open; the outer
    // end further down sets it back to 0.
    clock.advance(0.05);
    EXPECT_NEAR(UXTimeIntervalFromLastModalSessionEnd(), 0.05, 1e-9);

    outer->end(UXModalResponseCancel);
    outer->end(UXModalResponseOK); // a second end is ignored
    // Each run posts its did notification before it calls its completion, so a completion already
    // finds the run closed and may start another.
    EXPECT_EQ(log.entries, (QStringList{QStringLiteral("will:outer"), QStringLiteral("will:inner"),
                                        QStringLiteral("did:inner"), QStringLiteral("did:outer"),
                                        QStringLiteral("completion:outer")}));
    EXPECT_EQ(results, (QList<long>{10, 0}));
    EXPECT_NEAR(UXTimeIntervalFromLastModalSessionEnd(), 0, 1e-9);
}

// The end is kept for the process while each test has a clock of its own:
// a clock behind the one that told the end (a test's clock, then the real
// one) has seen no run end, and opened files are not refused for it.
TEST(ModalSession, AnEndToldByAClockAheadOfTheCurrentOneCountsAsNone)
{
    {
        // This clock stamps the end at 60 and goes away with the block, but the stamp stays.
        KRFakeScheduler earlier;
        earlier.advance(60);
        auto panel = std::make_shared<ScriptedPanel>(QStringLiteral("panel"));
        UXRunModalAndNotify(panel, [](long) {});
        panel->end(UXModalResponseOK);
        ASSERT_NEAR(UXTimeIntervalFromLastModalSessionEnd(), 0, 1e-9);
    }
    KRFakeScheduler later;
    // The new clock stands at 0, behind the stamp of 60. A plain subtraction would give -60; the
    // answer has to be the same as when no run has ended. At 90 it is 90 - 60 = 30.
    EXPECT_EQ(UXTimeIntervalFromLastModalSessionEnd(), double(std::numeric_limits<float>::max()));
    later.advance(90);
    EXPECT_NEAR(UXTimeIntervalFromLastModalSessionEnd(), 30, 1e-9) << "once past it, counted as before";
}

TEST(ModalSession, TheCompletionNeverRunsInsideTheCall)
{
    SessionLog log;
    bool completed = false;
    // The panel answers within beginModal, yet the completion has to wait for a later turn of the
    // event loop. Until then the run counts as active, so a caller can rely on the code after its
    // call running before the completion.
    UXRunModalAndNotify(std::make_shared<ImpatientPanel>(), [&](long) { completed = true; });
    EXPECT_FALSE(completed);
    EXPECT_TRUE(UXIsModalSessionActive());
    ASSERT_TRUE(KRTest::waitFor([&] { return completed; }));
    EXPECT_EQ(log.entries, (QStringList{QStringLiteral("will:"), QStringLiteral("did:")}));
}

TEST(ModalSession, APanelRunAtALevelKeepsIt)
{
    auto panel = UXOpenPanel::openPanel();
    // Only an open panel has a level that can be kept; null and an alert are both answered with
    // false.
    EXPECT_TRUE(UXIsOpenPanelSupportLevelChanging(panel.get()));
    EXPECT_FALSE(UXIsOpenPanelSupportLevelChanging(nullptr));
    auto alert = UXAlert::stylizedAlertWithMessageText(QStringLiteral("A"), QString(), QString(), QString(), QString());
    EXPECT_FALSE(UXIsOpenPanelSupportLevelChanging(alert.get()));

    UXOpenPanel::Done pending;
    // The presenter takes the place of the file dialog. It only keeps the callback, so the run
    // stays open until the test calls pending.
    UXOpenPanel::setPresenter([&](UXOpenPanel &, UXOpenPanel::Done done) { pending = std::move(done); });
    bool ended = false;
    UXOpenPanelRunModalWithLevelAndNotify(panel, UXPopUpMenuWindowLevel, [&](long) { ended = true; });
    EXPECT_EQ(panel->level(), int(UXPopUpMenuWindowLevel));
    // Any window becoming the focus window puts it back.
    panel->setLevel(0);
    UXBaseWindow other(QRectF(0, 0, 50, 50), UXWindowStyleMaskBorderless);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_EQ(panel->level(), int(UXPopUpMenuWindowLevel));
    // Ending through the presenter's callback completes the run within this call, so the flag can
    // be checked on the next line.
    pending(UXModalResponseCancel, {});
    EXPECT_TRUE(ended);
    // After the run the level is left alone.
    panel->setLevel(0);
    other.hide();
    // A second, new window makes the focus change again. The level now stays at 0, which shows
    // that the run's end also stopped the watching of the focus.
    UXBaseWindow third(QRectF(0, 0, 50, 50), UXWindowStyleMaskBorderless);
    third.show();
    third.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&third));
    EXPECT_EQ(panel->level(), 0);
    // The presenter is static and refers to a local variable of this test, so it has to be removed
    // before the test returns; later tests also need the real dialog.
    UXOpenPanel::setPresenter(nullptr);
}

TEST(OpenPanel, TheFileDialogIsShownWithoutANestedLoop)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    QFile file(QDir(dir.path()).filePath(QStringLiteral("file.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    UXOpenPanel::Options options;
    options.title = QStringLiteral("Choose files to scan");
    options.prompt = QStringLiteral("Scan");
    options.canChooseDirectories = true;
    options.allowsMultipleSelection = true;
    options.directory = dir.path();
    std::optional<QStringList> chosen;
    // Returns with the dialog already shown, so the lines below can inspect and answer it. The
    // level passed here is what gives the dialog its stay-on-top flag.
    UXOpenPanel::run(options, [&](const QStringList &paths) { chosen = paths; }, UXPopUpMenuWindowLevel);

    QFileDialog *dialog = shownFileDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(UXIsModalSessionActive());
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Choose files to scan"));
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), QStringLiteral("Scan"));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
    // With Qt's own dialog the test can select, accept and reject through the widget; a native one
    // would be outside its reach.
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
    EXPECT_TRUE(dialog->windowFlags() & Qt::WindowStaysOnTopHint);

    // A folder is taken as it is when both kinds may be chosen.
    const QString folder = QDir(dir.path()).filePath(QStringLiteral("folder"));
    dialog->selectFile(QStringLiteral("folder"));
    // QFileDialog declares accept protected, so the call goes through the public slot of QDialog
    // and still reaches the override. A plain QFileDialog choosing existing files would enter the
    // folder here instead of returning it.
    static_cast<QDialog *>(dialog)->accept(); // the Open button
    ASSERT_TRUE(KRTest::waitFor([&] { return chosen.has_value(); }));
    EXPECT_EQ(*chosen, QStringList{folder});
    EXPECT_FALSE(UXIsModalSessionActive());

    // Cancelled: no paths.
    chosen.reset();
    // The previous answer was cleared first, or the wait below would end at once on the old value.
    // A cancelled run still calls back, with an empty list, so the caller hears of each ending.
    UXOpenPanel::run(options, [&](const QStringList &paths) { chosen = paths; });
    dialog = shownFileDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->reject();
    ASSERT_TRUE(KRTest::waitFor([&] { return chosen.has_value(); }));
    EXPECT_TRUE(chosen->isEmpty());
}

// A choice the panel's validateURL refuses keeps the dialog open, whether
// it is taken by the Open button as it is (a folder) or as a file.
TEST(OpenPanel, ARefusedChoiceKeepsTheDialogOpen)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    for (const char *name : {"file.txt", "refused.txt"}) {
        QFile file(QDir(dir.path()).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    UXOpenPanel::Options options;
    options.canChooseDirectories = true;
    options.directory = dir.path();
    // Decides by name alone, so the folder is refused even though directories may be chosen.
    options.validateURL = [](const QUrl &url) { return url.fileName() == QLatin1String("file.txt"); };
    std::optional<QStringList> chosen;
    UXOpenPanel::run(options, [&](const QStringList &paths) { chosen = paths; });
    QFileDialog *dialog = shownFileDialog();
    ASSERT_NE(dialog, nullptr);
    // The name typed into the dialog's field (the dialog learns of the
    // folder's files on later turns).
    auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(field, nullptr);
    // Types the name and waits until the dialog resolves it to exactly this path. Accepting sooner
    // could act on another selection, and the refusal would then prove nothing. Returns false when
    // the wait runs out.
    const auto choose = [&](const QString &name) {
        const QString path = QDir(dir.path()).filePath(name);
        field->setText(name);
        return KRTest::waitFor([&] { return dialog->selectedFiles() == QStringList{path}; });
    };

    for (const char *refused : {"folder", "refused.txt"}) {
        ASSERT_TRUE(choose(QString::fromLatin1(refused))) << refused;
        static_cast<QDialog *>(dialog)->accept();
        // Gives a choice wrongly let through the turns it needs to close the dialog or call back,
        // so that the three checks below mean something.
        KRTest::drainEvents();
        EXPECT_TRUE(dialog->isVisible()) << refused;
        EXPECT_FALSE(chosen.has_value()) << refused;
        EXPECT_TRUE(UXIsModalSessionActive()) << refused;
    }
    // The same dialog, after two refusals, still takes a valid choice, and only then does the run
    // end.
    ASSERT_TRUE(choose(QStringLiteral("file.txt")));
    static_cast<QDialog *>(dialog)->accept();
    ASSERT_TRUE(KRTest::waitFor([&] { return chosen.has_value(); }));
    EXPECT_EQ(*chosen, QStringList{QDir(dir.path()).filePath(QStringLiteral("file.txt"))});
    EXPECT_FALSE(UXIsModalSessionActive());
}

TEST(OpenPanel, ASavePanelProposesANameAndChoosesAPathThatNeedNotExist)
{
    QTemporaryDir dir;
    UXOpenPanel::Options options;
    options.isSavePanel = true;
    options.directory = dir.path();
    options.nameFieldStringValue = QStringLiteral("Root Certificate.pem");
    options.defaultSuffix = QStringLiteral("pem");
    std::optional<QStringList> chosen;
    UXOpenPanel::run(options, [&](const QStringList &paths) { chosen = paths; });

    QFileDialog *dialog = shownFileDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::AnyFile);
    // Qt would otherwise ask about an existing file in a message box with an event loop of its
    // own, inside accept.
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontConfirmOverwrite)) << "no nested question";
    EXPECT_FALSE(dialog->testOption(QFileDialog::ReadOnly));
    EXPECT_EQ(dialog->defaultSuffix(), QStringLiteral("pem"));
    // Accepted without typing: the proposed name is already in the field. It ends in .pem, so the
    // default suffix is not added a second time, and the path is returned although no such file
    // exists.
    static_cast<QDialog *>(dialog)->accept();
    ASSERT_TRUE(KRTest::waitFor([&] { return chosen.has_value(); }));
    EXPECT_EQ(*chosen, QStringList{QDir(dir.path()).filePath(QStringLiteral("Root Certificate.pem"))});
}

TEST(Alert, TextsAreShownAsGivenNeverAsAFormat)
{
    // The arguments are the message, the default, alternate and other buttons, and the informative
    // text. An empty default title becomes "OK" and an empty other title makes no button, which
    // leaves the two buttons checked below.
    auto alert = UXAlert::stylizedAlertWithMessageText(QStringLiteral("Reset %@?"), QString(),
                                                       QStringLiteral("Cancel"), QString(),
                                                       QStringLiteral("100% done, %d left, %1$@"));
    EXPECT_EQ(alert->messageText(), QStringLiteral("Reset %@?"));
    EXPECT_EQ(alert->informativeText(), QStringLiteral("100% done, %d left, %1$@"));
    EXPECT_FALSE(alert->icon().isNull());
    // Called for its effect: it builds the window and with it the buttons that buttons() lists,
    // the default one first and the alternate next.
    alert->window();
    const QList<UXPushButton *> buttons = alert->buttons();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0]->title(), QStringLiteral("OK"));
    EXPECT_EQ(buttons[0]->style(), UXButtonStyleGreen);
    EXPECT_EQ(alert->returnCodeOfButton(buttons[1]), UXAlertAlternateReturn);
    // The default button is at the far end, the alternate before it.
    EXPECT_GT(buttons[0]->frame().x(), buttons[1]->frame().x());
}

TEST(Alert, ARunBlocksOtherButtonsButNotItsOwn)
{
    SessionLog log;
    UXBaseWindow window(QRectF(0, 0, 200, 100), UXWindowStyleMaskBorderless);
    auto *outside = new UXButton(QRectF(0, 0, 80, 30));
    window.contentView()->addSubview(outside);

    auto alert = UXAlert::stylizedAlertWithMessageText(QStringLiteral("Delete?"), QStringLiteral("Delete"),
                                                       QStringLiteral("Cancel"), QStringLiteral("More"),
                                                       QStringLiteral("It cannot be undone."));
    alert->setObjectName(QStringLiteral("alert"));
    alert->window(); // its buttons exist before the run
    std::optional<long> result;
    UXAlertRunModalAndNotify(alert, [&](long code) { result = code; });
    EXPECT_TRUE(alert->window()->isVisible());
    EXPECT_EQ(alert->window()->windowModality(), Qt::ApplicationModal);
    // The run disables buttons that exist outside the alert, and its end enables them again. The
    // alert's own buttons are exempt even though they were made before the run began.
    EXPECT_TRUE(outside->isDisabledByModalPanel());
    for (UXPushButton *button : alert->buttons())
        EXPECT_FALSE(button->isDisabledByModalPanel());

    // Index 2 is "More", after the default and the alternate button. The click hides the window at
    // once, but the result comes only on a later turn.
    alert->buttons()[2]->performClick(); // the other button
    EXPECT_FALSE(alert->window()->isVisible());
    EXPECT_FALSE(result) << "the run ends on a later turn";
    ASSERT_TRUE(KRTest::waitFor([&] { return result.has_value(); }));
    EXPECT_EQ(result, std::optional<long>(UXAlertOtherReturn));
    EXPECT_FALSE(outside->isDisabledByModalPanel());
    EXPECT_EQ(log.entries, (QStringList{QStringLiteral("will:alert"), QStringLiteral("did:alert")}));

    // Keys: Return answers the default button, Escape the alternate one.
    result.reset();
    UXRunAlertPanel(QStringLiteral("Title"), QStringLiteral("Message"), QString(), QStringLiteral("Cancel"),
                    QString(), [&](long code) { result = code; });
    // UXRunAlertPanel hands back no alert, so the test finds the window as the active modal
    // widget. The cast on the line after next relies on that being an alert's window, which is a
    // UXBaseWindow.
    QWidget *shown = QApplication::activeModalWidget();
    ASSERT_NE(shown, nullptr);
    auto *content = static_cast<UXBaseWindow *>(shown)->contentView();
    QTest::keyClick(content, Qt::Key_Escape);
    ASSERT_TRUE(KRTest::waitFor([&] { return result.has_value(); }));
    EXPECT_EQ(result, std::optional<long>(UXAlertAlternateReturn));
}

// A run opens above the program's windows shown, however high one floats
// (the preferences, the threat panel), and at the normal level without one.
TEST(Alert, ARunOpensAtTheLevelOfTheHighestWindowShown)
{
    const struct {
        const char *name;
        std::optional<int> shownLevel;
        int alertLevel;
    } cases[] = {
        {"none shown", std::nullopt, UXNormalWindowLevel},
        {"a normal window", UXNormalWindowLevel, UXNormalWindowLevel},
        {"a floating window", UXStatusWindowLevel, UXStatusWindowLevel},
    };
    for (const auto &c : cases) {
        // Made anew for each case and gone at the end of the round, so a floating window cannot
        // raise the alert of the next case.
        UXBaseWindow window(QRectF(0, 0, 200, 100), UXWindowStyleMaskBorderless);
        if (c.shownLevel) {
            window.setLevel(*c.shownLevel);
            window.show();
        }
        auto alert = UXAlert::stylizedAlertWithMessageText(QStringLiteral("The file cannot be used."), QString(),
                                                           QString(), QString(), QString());
        std::optional<long> result;
        UXAlertRunModalAndNotify(alert, [&](long code) { result = code; });
        EXPECT_EQ(alert->window()->level(), c.alertLevel) << c.name;
        EXPECT_EQ(alert->window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint),
                  c.alertLevel > UXNormalWindowLevel)
            << c.name;
        // Each run is ended and waited for before the next case, or its window would still be
        // shown and count towards the next alert's level.
        alert->endWithReturnCode(UXAlertDefaultReturn);
        ASSERT_TRUE(KRTest::waitFor([&] { return result.has_value(); })) << c.name;
    }
}

TEST(Alert, ASheetCallsItsHandlerAQuarterSecondAfterItEnds)
{
    KRFakeScheduler clock;
    SessionLog log;
    UXBaseWindow window(QRectF(0, 0, 500, 300), UXWindowStyleMaskBorderless);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto alert = UXAlert::stylizedAlertWithMessageText(QStringLiteral("Reset the settings?"), QString(),
                                                       QStringLiteral("Cancel"), QString(), QString());
    QList<long> codes;
    alert->beginSheetForWindow(&window, [&](long code) { codes << code; });
    EXPECT_EQ(window.attachedSheet(), alert->window());
    // From here only the weak pointer is left to the test, so the alert lives as long as the sheet
    // holds it and no longer.
    const std::weak_ptr<UXAlert> weak = alert;
    alert.reset(); // the sheet keeps it

    ASSERT_FALSE(weak.expired());
    QTest::keyClick(weak.lock()->window()->contentView(), Qt::Key_Return);
    clock.advance(UXButton::kFlashDuration); // the default button flashes, then acts
    EXPECT_EQ(window.attachedSheet(), nullptr);
    // 0.24 of the quarter second: the sheet is already detached, but the handler must still be
    // waiting. The next 0.01 completes the delay, the handler runs, and the alert is released with
    // it.
    clock.advance(0.24);
    EXPECT_TRUE(codes.isEmpty());
    clock.advance(0.01);
    EXPECT_EQ(codes, QList<long>{UXAlertDefaultReturn});
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(log.entries.isEmpty()); // a sheet is no modal run
}

// Every way a panel or an alert ends itself, delivered as the window system
// delivers it: the window lives through the event that ended it, the
// completion runs once, after that event, and the window goes afterwards,
// though nothing but the run (or the sheet) held the panel. (The test runs
// no event loop, so a deletion scheduled outside any event never comes: an
// alert's window is seen going with its alert.)
TEST(ModalSession, APanelEndedByItsOwnKeyOrClickOutlivesThatEvent)
{
    // Drives the button flash and the sheet's delay. File dialogs and modal alerts finish on turns
    // of the real event loop instead, which is why the loop below needs both advance and waitFor.
    KRFakeScheduler clock;
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    const QString file = QDir(dir.path()).filePath(QStringLiteral("chosen.txt"));
    QFile(file).open(QIODevice::WriteOnly);
    const QString folder = QDir(dir.path()).filePath(QStringLiteral("folder"));
    UXBaseWindow parent(QRectF(0, 0, 500, 300), UXWindowStyleMaskBorderless);

    using Completion = std::function<void(long response)>;
    // Builds an opener for either kind of panel. The returned function outlives this call, so it
    // copies save; the references it takes are to the test's own locals. The paths are reduced to
    // a response, 1 for a choice and 0 for a cancelled panel.
    const auto openPanel = [&](bool save) {
        return [&, save](Completion done) -> QWidget * {
            UXOpenPanel::Options options;
            options.directory = dir.path();
            options.canChooseDirectories = !save;
            options.isSavePanel = save;
            UXOpenPanel::run(options, [done](const QStringList &paths) { done(paths.isEmpty() ? 0 : 1); });
            return UXTest::waitForFileDialog();
        };
    };
    // The local alert pointer goes when this returns, which leaves the run as its holder. Null
    // means that the window never became active, and the caller stops the test on it.
    const auto runAlert = [&](Completion done) -> QWidget * {
        auto alert = UXAlert::stylizedAlertWithMessageText(QStringLiteral("Delete?"), QString(),
                                                           QStringLiteral("Cancel"), QString(), QString());
        UXAlertRunModalAndNotify(alert, done);
        UXBaseWindow *window = alert->window();
        return QTest::qWaitForWindowActive(window) ? window : nullptr;
    };
    const auto alertSheet = [&](Completion done) -> QWidget * {
        parent.show();
        parent.activateWindow();
        if (!QTest::qWaitForWindowActive(&parent))
            return nullptr;
        auto alert = UXAlert::stylizedAlertWithMessageText(QStringLiteral("Reset?"), QString(),
                                                           QStringLiteral("Cancel"), QString(), QString());
        alert->beginSheetForWindow(&parent, done);
        return alert->window();
    };
    // Gives a step that types the path and leaves the completion list open, so that the Return
    // which follows arrives while that popup is there to take keys. The path is copied because the
    // step runs later.
    const auto typed = [](const QString &path) {
        return [path](QWidget *window) {
            return UXTest::typeWithCompletionListOpen(*static_cast<QFileDialog *>(window), path);
        };
    };
    const auto nothing = [](QWidget *) { return testing::AssertionSuccess(); };
    const auto dialogButton = [](QDialogButtonBox::StandardButton which) {
        return [which](QWidget *window) {
            auto *box = window->findChild<QDialogButtonBox *>();
            if (QPushButton *button = box ? box->button(which) : nullptr)
                UXTest::click(button);
        };
    };
    const auto alertButton = [](long code) {
        return [code](QWidget *window) {
            // The shared pointer keeps the alert alive until the loop is done, since a click may
            // end the run while the buttons are still being gone through. A window without an
            // alert gives an empty list and no click.
            const std::shared_ptr<UXAlert> alert = UXAlert::alertForWindow(window);
            for (UXPushButton *button : alert ? alert->buttons() : QList<UXPushButton *>()) {
                if (alert->returnCodeOfButton(button) == code)
                    UXTest::click(button);
            }
        };
    };
    // Closes the platform window rather than the widget, so the close comes in as it does from a
    // window manager.
    const auto closeWindow = [](QWidget *window) { window->windowHandle()->close(); };
    const auto returnKey = [](QWidget *) { UXTest::pressReturn(); };
    // An alert's Return presses its default button, which flashes first.
    const auto alertReturnKey = [&](QWidget *) {
        UXTest::pressReturn();
        clock.advance(UXButton::kFlashDuration);
    };
    const auto escapeKey = [](QWidget *) { UXTest::pressEscape(); };

    // One row for each way to end: open shows the window, prepare sets the state the ending needs,
    // end delivers the key, click or close, and response is what the completion has to get.
    // Closing a window counts as Cancel in a panel and as the alternate button in an alert.
    const struct
    {
        const char *how;
        std::function<QWidget *(Completion)> open;
        std::function<testing::AssertionResult(QWidget *)> prepare;
        std::function<void(QWidget *)> end;
        long response;
        bool sheet;
    } endings[] = {
        {"open panel: Return on a file, the completion list open", openPanel(false), typed(file), returnKey, 1, false},
        {"open panel: Return on a folder, the completion list open", openPanel(false), typed(folder), returnKey, 1,
         false},
        {"open panel: Escape", openPanel(false), nothing, escapeKey, 0, false},
        {"open panel: its Cancel button", openPanel(false), nothing, dialogButton(QDialogButtonBox::Cancel), 0, false},
        {"open panel: its window closed", openPanel(false), nothing, closeWindow, 0, false},
        {"save panel: Return on a file, the completion list open", openPanel(true), typed(file), returnKey, 1, false},
        {"alert: Return", runAlert, nothing, alertReturnKey, UXAlertDefaultReturn, false},
        {"alert: Escape", runAlert, nothing, escapeKey, UXAlertAlternateReturn, false},
        {"alert: a click on a button", runAlert, nothing, alertButton(UXAlertDefaultReturn), UXAlertDefaultReturn,
         false},
        {"alert: its window closed", runAlert, nothing, closeWindow, UXAlertAlternateReturn, false},
        {"alert sheet: Return", alertSheet, nothing, alertReturnKey, UXAlertDefaultReturn, true},
        {"alert sheet: Escape", alertSheet, nothing, escapeKey, UXAlertAlternateReturn, true},
        {"alert sheet: a click on a button", alertSheet, nothing, alertButton(UXAlertAlternateReturn),
         UXAlertAlternateReturn, true},
    };
    for (const auto &ending : endings) {
        SCOPED_TRACE(ending.how);
        const auto responses = std::make_shared<QList<long>>(); // outlives a failed step
        // The QPointer turns null when the widget is deleted, so the window can still be asked
        // about after its end.
        QPointer<QWidget> window = ending.open([responses](long response) { *responses << response; });
        ASSERT_TRUE(window);
        // A window whose preparation failed is closed before the test is left, so that no modal
        // window stays behind for the tests that follow.
        if (testing::AssertionResult prepared = ending.prepare(window); !prepared) {
            window->close();
            FAIL() << prepared.message();
        }
        EXPECT_FALSE(UXTest::destroyedDuring(window, [&] { ending.end(window); }))
            << "deleted inside the event that ended it";
        EXPECT_TRUE(responses->isEmpty()) << "the completion ran inside the event that ended it";
        // A sheet's completion waits on the fake clock, so without this step the wait below would
        // never see a response.
        if (ending.sheet)
            clock.advance(UXBaseWindow::kSheetCompletionDelay);
        ASSERT_TRUE(KRTest::waitFor([&] { return !responses->isEmpty(); }));
        // A file dialog is deleted; an alert lets its window go when it goes.
        EXPECT_TRUE(KRTest::waitFor([&] {
            // Gone means either deleted or, for an alert's window, hidden with no alert belonging
            // to it any more. A file dialog that is merely hidden does not count: it has to be
            // deleted.
            return window.isNull() || (!qobject_cast<QFileDialog *>(window) && !UXAlert::alertForWindow(window) &&
                                       !window->isVisible());
        })) << "the window stays";
        // Lets a second completion arrive, if there were one; the comparison with a list of one
        // response then shows that it ran exactly once.
        KRTest::drainEvents();
        EXPECT_EQ(*responses, QList<long>{ending.response});
        EXPECT_FALSE(UXIsModalSessionActive());
        // The parent is shared by the rows, so a sheet left on it would be carried into the next
        // one.
        EXPECT_FALSE(parent.attachedSheet());
    }
}
