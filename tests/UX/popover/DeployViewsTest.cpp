// The views of the installation: a click on the deploy page's content
// reaches its delegate (the deployment window, which then shows), the page
// turns its spinner under the text while the road is under way, the
// deployment window's background runs from white at the top to grey at the
// bottom, and the window tells each step of the start-up road, with a
// picture that does not contradict it.
#include "UX/application/UXAgentInstaller.h"
#include "UX/popover/UXDeployPopoverContentView.h"
#include "UX/popover/UXDeployWindowContentView.h"
#include "UX/popover/UXDeployWindowController.h"
#include "UX/popover/UXPopoverDeployControllerPro.h"
#include "UX/popover/UXPopoverDeployText.h"
#include "UX/popover/UXPopoverLayout.h"
#include "UX/text/UXCutTextRecorder.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "UX/toolkit/UXImage.h"
#include "UX/toolkit/UXLabel.h"
#include "UX/toolkit/UXSpinningIndicator.h"
#include "platform/KRFakeScheduler.h"
#include "platform/KRInstalled.h"
#include "tests/UX/text/TextTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UXCutTexts.h"
#include "tests/support/UXRenderProbe.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

// Exercises the deploy page and the deployment window as real views: clicks, background, wording,
// layout and whether long texts are drawn whole. Tests feed a state with an optional reason to the
// page, or a progress record to the window controller, then lay out or paint and compare labels,
// frames and pictures. This delegate counts clicks and keeps the last view that sent one.
// Coordinates in these views run upwards, so a larger y is nearer the top. Frames are only worth
// reading after the layout has been brought up to date.
class ClickCounter final : public UXDeployPopoverContentViewDelegate
{
public:
    void deployPopoverContentViewClicked(UXDeployPopoverContentView &view) override
    {
        ++clicks;
        last = &view;
    }
    int clicks = 0;
    UXDeployPopoverContentView *last = nullptr;
};

// The deploy page in a shown window.
struct ShownDeployPage
{
    // The page is declared before the window and so is built first and destroyed last; the window
    // shows a view that belongs to the page.
    explicit ShownDeployPage(const QSizeF &size = QSizeF(300, 200))
        : window(QRectF(QPointF(), size), UXWindowStyleMaskBorderless)
    {
        UXView *view = page.view();
        view->setFrame(QRectF(QPointF(), size));
        window.setContentView(view);
        window.show();
    }
    // The click lands on the text label and not on the bare content, because the label covers the
    // part a user would press; the content must still get it.
    void clickText() { QTest::mouseClick(page.textLabel(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20)); }

    UXPopoverDeployControllerPro page;
    UXBaseWindow window;
};

TEST(DeployViewsTest, AClickOnTheDeployPageReachesItsDelegateIfAny)
{
    ShownDeployPage shown;
    UXDeployPopoverContentView *content = shown.page.contentView();
    ASSERT_TRUE(content);
    EXPECT_TRUE(content->acceptsFirstMouse());
    EXPECT_EQ(shown.page.textLabel()->superview(), content) << "the text lies on the clickable content";

    // With no delegate set the click has nobody to tell and must simply pass.
    shown.clickText(); // no delegate: nothing more
    auto counter = std::make_shared<ClickCounter>();
    content->setDelegate(counter);
    shown.clickText();
    EXPECT_EQ(counter->clicks, 1);
    // The delegate is handed the view that was clicked, so one delegate could tell several views
    // apart.
    EXPECT_EQ(counter->last, content);

    // This drops the only strong reference, so the counter is destroyed here. The content must not
    // have kept it alive or call it on the next click.
    counter.reset(); // held weakly
    shown.clickText();
}

TEST(DeployViewsTest, TheDeploymentWindowsBackgroundRunsFromWhiteToGrey)
{
    UXDeployWindowContentView view(QRectF(0, 0, 200, 100));
    // At a scale of 2 each pixel is half a point wide, so the outermost pixel centres lie 0.25
    // from the edges: y 99.75 is the top row and 0.25 the bottom one.
    const UXTest::Picture picture = UXTest::Picture::render(view, QSizeF(200, 100), 2.0);
    EXPECT_TRUE(UXTest::colorNear(picture.pixel({100, 99.75}), QColor(255, 255, 255), 1)) << "the top";
    EXPECT_TRUE(UXTest::colorNear(picture.pixel({100, 0.25}), QColor(240, 240, 240), 1)) << "the bottom";
    // Half way between 255 and 240 is 247.5, hence 248 with a tolerance of 2 for rounding.
    EXPECT_TRUE(UXTest::colorNear(picture.pixel({100, 50}), QColor(248, 248, 248), 2)) << "half way";
    // Two points at the same height near opposite sides must match exactly, so the colour changes
    // with height alone.
    EXPECT_TRUE(UXTest::colorNear(picture.pixel({2, 75}), picture.pixel({198, 75}), 0)) << "level across";
}

TEST(DeployViewsTest, TheDeploymentWindowTellsEachStep)
{
    KRFakeScheduler clock;
    UXDeployProgress base;
    base.bundleVersion = KRVelkaVersion::create(QStringLiteral("9.0.0.202601011"));
    // Builds a record from the base, which carries the program's own version, so that a case names
    // only what differs. The version is needed by the "older" text, which sets 8.2.1 against
    // 9.0.0.
    const auto at = [&](UXDeployToolState state, int attempt = 0, int attempts = 0, bool missing = false,
                        std::optional<QString> agent = std::nullopt) {
        UXDeployProgress progress = base;
        progress.state = state;
        progress.attempt = attempt;
        progress.attempts = attempts;
        progress.agentMissing = missing;
        progress.agentVersion = std::move(agent);
        return progress;
    };
    const QString deployText = UXPopoverDeployControllerPro::deployText();
    const QString helper = QStringLiteral("/usr/libexec/velka/velka-install-agent");
    // Both this and the next record are in the failed state; the kind of error decides the words.
    // A refusal made with true reads as cancelled with advice to open the program again, while any
    // other error here reads as a failure with its code.
    UXDeployProgress cancelled = at(UXDeployToolState::Failed, 0, 0, true);
    cancelled.error = UXInstallRefusal(true);
    UXDeployProgress failed = at(UXDeployToolState::Failed, 0, 0, false, QStringLiteral("8.2.1.202404021"));
    failed.error = UXInstallMissingPart(UXInstallFailure::HelperMissing, helper);
    // A missing agent and no installer: awaited.
    UXDeployProgress awaited = at(UXDeployToolState::Checking, 0, 0, true);
    awaited.says = UXDeployState::AgentMissing;
    awaited.installerUnavailable = UXInstallMissingPart(UXInstallFailure::HelperMissing, helper);
    // A missing agent, the installer's way a loop of links: said as such.
    UXDeployProgress looped = awaited;
    looped.installerUnavailable = UXInstallLinkLoop(helper);
    // Held up: what the deploy page says of it.
    UXDeployProgress agentSilent = at(UXDeployToolState::Checking);
    agentSilent.says = UXDeployState::AgentNotAnswering;
    UXDeployProgress daemonSilent = at(UXDeployToolState::RequestingCore);
    daemonSilent.says = UXDeployState::ConfigDNotAnswering;
    struct Case
    {
        // Names the case in every failure message, as the cases share one loop.
        const char *what;
        UXDeployProgress progress;
        QString heading;
        QString detail;
        bool spinning;
        // The program's own icon, which tells nothing of the protection,
        // until a failure: the warning.
        QString picture = QStringLiteral("program_icon");
    } cases[] = {
        {"checking", at(UXDeployToolState::Checking), deployText, QStringLiteral("Checking Velka's service\u2026"), true},
        {"missing", at(UXDeployToolState::Installing, 2, 60, true), deployText,
         QStringLiteral("Velka's service is not installed on this computer.\nInstalling the service (attempt 2 of 60)\u2026"), true},
        {"older", at(UXDeployToolState::Installing, 1, 60, false, QStringLiteral("8.2.1.202404021")), deployText,
         QStringLiteral("Velka's service on this computer (version 8.2.1.202404021) is older than this program "
                        "(version 9.0.0.202601011).\nInstalling the service (attempt 1 of 60)\u2026"),
         true},
        {"deploying", at(UXDeployToolState::Deploying, 12, 3600, true), deployText,
         QStringLiteral("Velka's service is not installed on this computer.\nSetting up Velka (attempt 12 of 3600)\u2026"), true},
        {"connecting", at(UXDeployToolState::RequestingCore), deployText,
         QStringLiteral("Connecting to Velka's service\u2026"), true},
        {"the agent not answering", agentSilent, QStringLiteral("Velka's service is running but does not answer."),
         QStringLiteral("Velka connects to it as soon as it answers."), true},
        {"the agent missing, no installer", awaited,
         QStringLiteral("Velka's service is not running or is not installed on this computer."),
         QStringLiteral("Velka's installer was not found at /usr/libexec/velka/velka-install-agent. Velka connects to "
                        "the service as soon as it runs."),
         true},
        {"the agent missing, the installer's way a loop of links", looped,
         QStringLiteral("Velka's service is not running or is not installed on this computer."),
         QStringLiteral("Velka's installer at /usr/libexec/velka/velka-install-agent was not found because its path is "
                        "a loop of symbolic links. Velka connects to the service as soon as it runs."),
         true},
        {"the daemon not answering", daemonSilent,
         QStringLiteral("Velka's configuration service is running but does not answer."),
         QStringLiteral("Velka connects to it as soon as it answers."), true},
        {"ready", at(UXDeployToolState::Done), QStringLiteral("Velka is ready."), QString(), false},
        {"cancelled", cancelled, QStringLiteral("The installation of Velka's service was cancelled."),
         QStringLiteral("Open Velka again to install it."), false, QStringLiteral("notifications_error")},
        {"failed", failed, QStringLiteral("Velka could not be installed."),
         QStringLiteral("Velka's installer was not found at /usr/libexec/velka/velka-install-agent (error 100002)"),
         false, QStringLiteral("notifications_error")},
    };
    auto controller = UXDeployWindowController::create();
    EXPECT_FALSE(controller->window()) << "made when first shown";
    // A throwaway view, needed only because the delegate method takes one; the controller acts on
    // the call itself and opens its window.
    UXDeployPopoverContentView content(QRectF(0, 0, 10, 10));
    controller->deployPopoverContentViewClicked(content);
    ASSERT_TRUE(controller->isWindowVisible()) << "a click on the deploy page opens it";
    for (const Case &c : cases) {
        // One window goes through the cases in turn, so each record must replace everything the
        // last one left: the spinner has to stop for "ready" and the picture has to turn to the
        // warning for "cancelled".
        controller->setProgress(c.progress);
        EXPECT_EQ(controller->headingLabel()->title(), c.heading) << c.what;
        // Paths carry invisible marks of where they may break.
        EXPECT_EQ(controller->detailLabel()->title().remove(QChar(0x2060)).remove(QChar(0x200B)), c.detail) << c.what;
        EXPECT_TRUE(controller->headingLabel()->isContentFit() && controller->detailLabel()->isContentFit()) << c.what;
        // Upward coordinates again: the heading's lower edge lies above the detail's upper edge,
        // so the two never overlap, however many lines the detail takes.
        EXPECT_GT(UX::minY(controller->headingLabel()->frame()), UX::maxY(controller->detailLabel()->frame())) << c.what;
        EXPECT_EQ(controller->spinner()->isStarted(), c.spinning) << c.what;
        EXPECT_EQ(controller->spinner()->isHidden(), !c.spinning) << c.what;
        // The name is checked on its own and then the picture on screen, so that a right choice
        // that is not put on the icon also fails.
        EXPECT_EQ(UXDeployWindowController::imageName(c.progress), c.picture) << c.what;
        EXPECT_TRUE(controller->icon()->image() == UX::uiImageNamed(c.picture)) << c.what;
    }
    controller->window()->orderOut();
}

// The page says each state of the road; while the road is under way
// (connecting, installing) its spinner turns under the text, the two
// centred together; otherwise the text alone fills the page.
TEST(DeployViewsTest, TheDeployPageTurnsItsSpinnerUnderTheTextWhileTheRoadGoesOn)
{
    KRFakeScheduler clock;
    ShownDeployPage shown;
    UXPopoverDeployControllerPro &page = shown.page;
    const struct
    {
        UXDeployState state;
        KRErrorOpt reason;
        bool waiting;
    } cases[] = {
        {UXDeployState::Connecting, std::nullopt, true},
        {UXDeployState::Installing, std::nullopt, true},
        {UXDeployState::AgentMissing, UXInstallMissingPart(UXInstallFailure::HelperMissing, QStringLiteral("/x/y")), false},
        {UXDeployState::AgentNotAnswering, std::nullopt, false},
        {UXDeployState::InstallFailed, UXInstallRefusal(true), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.state));
        page.showState(c.state, c.reason);
        // Showing a state changes the text and the spinner; the frames read below are right only
        // once this layout has run.
        shown.window.contentView()->layoutSubtreeIfNeeded();
        // The expected text comes from the same function the page uses, so this proves that the
        // page passes on the state and its reason, not that the wording is right.
        EXPECT_EQ(page.textLabel()->title(), UX::deployStateText(c.state, c.reason));
        EXPECT_EQ(page.spinner()->isStarted(), c.waiting);
        EXPECT_EQ(page.spinner()->isHidden(), !c.waiting);
        const QRectF text = page.textLabel()->frame();
        const QRectF bounds = page.contentView()->bounds();
        EXPECT_TRUE(page.textLabel()->isContentFit());
        if (c.waiting) {
            const QRectF spinner = page.spinner()->frame();
            EXPECT_GE(text.y(), UX::maxY(spinner)) << "the text over the spinner";
            EXPECT_NEAR(UX::midX(spinner), UX::midX(bounds), 0.5);
            // The space under the spinner must equal the space over the text. On a page 200 high
            // with a block 60 high, that is 70 on either side.
            EXPECT_NEAR(spinner.y() - bounds.y(), UX::maxY(bounds) - UX::maxY(text), 1.0) << "centred together";
        } else {
            EXPECT_NEAR(UX::midY(text), UX::midY(bounds), 0.5) << "the text alone in the middle";
        }
    }
    // Done: the main page takes over; nothing turns behind it.
    page.showState(UXDeployState::Connecting);
    page.showState(UXDeployState::Done);
    EXPECT_FALSE(page.spinner()->isStarted());
}

// Every text the page and the deployment window can say, with each reason
// and a long path, is drawn whole in each language: no line left out (the
// window grows taller for a text longer than its room, its heading kept
// as far from its top), none cut at the side.
TEST(DeployViewsTest, ThePageAndTheWindowDrawEveryTextWholeInEachLanguage)
{
    KRFakeScheduler clock;
    const QString helper = QStringLiteral("/tmp/test_app_desktop-AbCdEf/libexec/velka/velka-install-agent");
    const QString folder = QStringLiteral("/tmp/test_app_desktop-AbCdEf/libexec/velka");
    // The states and reasons to try, twelve by hand here. The loops below add six causes of
    // distrust, each with two paths and two states, which makes 24 more and 36 in all, gone
    // through once for each of the three languages.
    QList<std::pair<UXDeployState, KRErrorOpt>> said{
        {UXDeployState::Connecting, std::nullopt},
        {UXDeployState::Installing, std::nullopt},
        {UXDeployState::AgentMissing, std::nullopt},
        {UXDeployState::AgentMissing, UXInstallMissingPart(UXInstallFailure::HelperMissing, helper)},
        {UXDeployState::AgentMissing, UXInstallMissingPart(UXInstallFailure::AuthorizationMissing, QStringLiteral("/usr/bin/pkexec"))},
        {UXDeployState::AgentNotAnswering, std::nullopt},
        {UXDeployState::ConfigDNotRunning, std::nullopt},
        {UXDeployState::ConfigDNotAnswering, std::nullopt},
        {UXDeployState::InstallFailed, UXInstallRefusal(true)},
        {UXDeployState::InstallFailed, UXInstallRefusal(false)},
        {UXDeployState::AgentMissing, UXInstallLinkLoop(helper)},
        {UXDeployState::InstallFailed, UXInstallLinkLoop(helper)},
    };
    // A place configured deep down, as a build may configure it.
    const QString deepFolder = QStringLiteral("/srv/provisioning/images/workstation-2026-q4/rootfs/opt/"
                                              "velka-endpoint-security-suite/releases/2026.1.0-nightly-20261217/"
                                              "x86_64-linux-gnu/usr/libexec/velka-endpoint-security-suite/components/"
                                              "desktop-agent-installer/velka");
    const QString deepHelper = deepFolder + QStringLiteral("/velka-install-agent");
    for (const UXInstallUntrusted why : {UXInstallUntrusted::Link, UXInstallUntrusted::NotRegular,
                                         UXInstallUntrusted::NotOwnedByRoot, UXInstallUntrusted::Writable,
                                         UXInstallUntrusted::FolderNotRoots, UXInstallUntrusted::FolderWritable}) {
        // The folder is passed beside the path because some of the reasons concern the folder and
        // not the helper itself.
        for (const auto &[path, above] : {std::pair(helper, folder), std::pair(deepHelper, deepFolder)}) {
            said.append({UXDeployState::AgentMissing, UXInstallUntrustedHelper(path, why, above)});
            said.append({UXDeployState::InstallFailed, UXInstallUntrustedHelper(path, why, above)});
        }
    }
    for (const char *language : {"en", "ru", "pt-BR"}) {
        SCOPED_TRACE(language);
        // Stands before the page and the window, so both are made, and also destroyed, while the
        // language is in force.
        UXTextTest::LocaleScope scope({QString::fromLatin1(language)}, QLocale(QString::fromLatin1(language)));
        ShownDeployPage shown(UXPopoverLayout::pageSize());
        const auto window = UXDeployWindowController::create();
        window->showWindow();
        // The heading's distance from the top of the window's content. Measured from the top
        // because a growing window changes the heading's y but must not change this.
        const auto headingMargin = [&] {
            return window->window()->contentView()->bounds().height() - UX::maxY(window->headingLabel()->frame());
        };
        // Taken before any text is set, as the measure for the texts that follow.
        const double margin = headingMargin();
        bool grew = false;
        for (const auto &[state, reason] : said) {
            // The whole text is given as the trace, so a failure tells which of the many messages
            // was cut.
            SCOPED_TRACE(UX::deployStateText(state, reason).toStdString());
            shown.page.showState(state, reason);
            shown.window.contentView()->layoutSubtreeIfNeeded();
            // Made afresh for each text and before both grabs, so a cut in either the page or the
            // window counts against this text alone.
            UXTest::CutTexts cuts;
            // Grabbing paints the view at once, without waiting for the event loop; a cut line
            // only comes to light when the text is drawn.
            shown.page.view()->grab();
            // The deployment window, opened from the page, says the same.
            UXDeployProgress progress;
            // The window takes a failure from the tool's state with its error, and the other
            // states from "says" with the reason the installer is unavailable. The same reason
            // therefore goes into a different field for each.
            if (state == UXDeployState::InstallFailed) {
                progress.state = UXDeployToolState::Failed;
                progress.error = reason;
            } else {
                progress.says = state;
                progress.installerUnavailable = reason;
            }
            window->setProgress(progress);
            window->window()->contentView()->grab();
            EXPECT_TRUE(window->headingLabel()->isContentFit() && window->detailLabel()->isContentFit());
            // A longer text must make the window grow downwards from the heading, not push the
            // heading about.
            EXPECT_NEAR(headingMargin(), margin, 0.5);
            // The standard height is a lower bound: short texts leave the window at it, and after
            // a long one it must not shrink below it.
            EXPECT_GE(window->window()->frame().height(), UXDeployWindowController::kHeight);
            grew = grew || window->window()->frame().height() > UXDeployWindowController::kHeight;
            EXPECT_TRUE(cuts.noneCut());
        }
        // Outside English at least one text has to exceed the standard height, or the growth would
        // have gone untested. English is excused, as its texts may all fit.
        EXPECT_TRUE(grew || QLatin1String(language) == QLatin1String("en")) << "a text longer than the room";
        window->window()->orderOut();
    }
}

// Why a helper others may write (or one in a folder they may change) is
// not run, on the page, to its last words whatever the length of the path
// (a scratch folder's name grows a character at a time): the lines the
// page measured are the lines it draws.
TEST(DeployViewsTest, ThePageSaysWhyAHelperOthersMayChangeIsNotRunWholeWhateverTheLengthOfItsPath)
{
    KRFakeScheduler clock;
    for (const char *language : {"en", "ru", "pt-BR"}) {
        SCOPED_TRACE(language);
        UXTextTest::LocaleScope scope({QString::fromLatin1(language)}, QLocale(QString::fromLatin1(language)));
        ShownDeployPage shown(UXPopoverLayout::pageSize());
        // One recorder covers the whole language: 25 lengths, two reasons and two states make 100
        // drawings, and a single cut among them fails the check after the loops.
        UXTest::CutTexts cuts;
        // One character more can move a word to the next line, so a text measured at one width and
        // drawn at another would go wrong only at certain lengths. Trying 0 to 24 in turn passes
        // over such edges; a length of 3 gives "test_app_desktop-xxx".
        for (qsizetype length = 0; length <= 24; ++length) {
            const QString folder = QStringLiteral("/tmp/test_app_desktop-%1/libexec/velka").arg(QString(length, u'x'));
            for (const UXInstallUntrusted why : {UXInstallUntrusted::Writable, UXInstallUntrusted::FolderWritable}) {
                for (const UXDeployState state : {UXDeployState::AgentMissing, UXDeployState::InstallFailed}) {
                    shown.page.showState(state, UXInstallUntrustedHelper(folder + QStringLiteral("/velka-install-agent"),
                                                                         why, folder));
                    // The layout must come before the grab: it measures the lines for the new
                    // text, and the grab then draws them into that room.
                    shown.window.contentView()->layoutSubtreeIfNeeded();
                    shown.page.view()->grab();
                }
            }
        }
        EXPECT_TRUE(cuts.noneCut());
    }
}

} // namespace

