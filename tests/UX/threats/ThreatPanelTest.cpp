// The threat panel window: the two page sets and which page opens, Neutralize
// All on each page, new registries after a reconnection, and the padlock
// with its 300 s countdown.
#include "KR/agent/KRAdminRights.h"
#include "UX/buttons/UXButton.h"
#include "UX/buttons/UXRightsButon.h"
#include "tools/fakes/ux/UXFakeCore.h"
#include "UX/popover/UXPopoverScreens.h"
#include "UX/settings/UXRightsDiscardTimer.h"
#include "UX/shared/UXRightsSheetController.h"
#include "UX/settings/UXConfig.h"
#include "UX/settings/UXPersistentData.h"
#include "UX/buttons/UXComboButton.h"
#include "UX/threats/UXFTTileView.h"
#include "UX/threats/UXFTViewPanelView.h"
#include "UX/tiles/UXViewPanel.h"
#include "UX/threats/UXThreatPanelControllerPro.h"
#include "UX/toolkit/UXAnimation.h"
#include "UX/toolkit/UXLabel.h"
#include "UX/toolkit/UXModalSession.h"
#include "UX/toolkit/UXSegmentedControl.h"
#include "UX/toolkit/UXWindow.h"
#include "platform/KRFakeAuthority.h"
#include "platform/KRFakeScheduler.h"
#include "platform/KRFakeUserDefaults.h"
#include "tests/UX/threats/ThreatTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

using UXThreatTest::Record;

namespace {

// Builds a panel over a fake core with three registries, one per page, and keeps each collaborator
// within reach of the tests. A test changes the core's fields and then fires `fileCheck` to tell
// the panel, or calls the panel as a user would, and drains the event queue before checking
// results that arrive later. Closing goes through `terminate()` before the panel is released.
struct Panel
{
    Panel(const QList<Record> &scanRecords, const QList<Record> &threatRecords, const QList<Record> &entryRecords)
        : scan(scanRecords), threats(threatRecords), entries(entryRecords)
    {
        // The animation clock is shared by the whole process, so the destructor has to turn this
        // off again or later tests would inherit it.
        UXAnimationClock::shared().setAnimationsInstant(true);
        auto config = std::make_shared<UXConfig>(defaults);
        core = std::make_shared<UXFakeCore>(config, std::make_shared<UXPersistentData>(defaults));
        // The connection and the registries are in place before the panel is constructed, so it
        // starts with its pages supplied and needs no `fileCheck` signal.
        core->connected = true;
        core->scan = scan.registry;
        core->threats = threats.registry;
        core->entries = entries.registry;
        rights = std::make_shared<KRAdminRights>(KRAdminRightsName, &authority);
        sheet = std::make_shared<UXRightsSheetController>();
        // The timer is obtained for the same rights object the panel receives, so a test can watch
        // the countdown that the padlock starts.
        timer = UXRightsDiscardTimer::forRights(rights);
        panel = std::make_shared<UXThreatPanelControllerPro>(core, UXThreatPanelServices{rights, sheet, timer});
        KRTest::drainEvents();
    }
    ~Panel()
    {
        panel->terminate();
        panel.reset();
        UXAnimationClock::shared().setAnimationsInstant(false);
    }

    // Gives each segment as "label:tag". The tag stays with the page while the index moves:
    // Quarantine has tag 2 in both sets, but index 1 in the set of two and index 2 in the set of
    // three.
    QStringList segments() const
    {
        QStringList list;
        UXSegmentedControl &caption = *panel->captionViewTitle();
        for (int i = 0; i < caption.segmentCount(); ++i)
            list << QStringLiteral("%1:%2").arg(caption.labelForSegment(i)).arg(caption.tagForSegment(i));
        return list;
    }
    // An empty string means that no page is active, so a comparison with a title fails instead of
    // dereferencing null.
    QString shownPage() const
    {
        auto *page = panel->activeContentViewController();
        return page ? page->threatRegistryTitle() : QString();
    }
    void closeWindow()
    {
        panel->window()->close();
        KRTest::drainEvents();
    }

    // Members are destroyed in reverse order, so the authority, whose address the rights object
    // was given, outlives it.
    KRFakeAuthority authority{false};
    KRFakeUserDefaults defaults;
    UXThreatTest::Registry scan, threats, entries;
    std::shared_ptr<UXFakeCore> core;
    std::shared_ptr<KRAdminRights> rights;
    std::shared_ptr<UXRightsSheetController> sheet;
    std::shared_ptr<UXRightsDiscardTimer> timer;
    std::shared_ptr<UXThreatPanelControllerPro> panel;
};

} // namespace

TEST(ThreatPanel, PageSetsAndTheWindowLevel)
{
    Panel p({{.id = 1}}, {{.id = 2}}, {});
    EXPECT_EQ(p.segments(), (QStringList{"Threats:1", "Quarantine:2"}));
    EXPECT_EQ(p.shownPage(), QStringLiteral("Threats"));

    p.panel->showScanDetails();
    EXPECT_EQ(p.segments(), (QStringList{"Scan Details:0", "Threats:1", "Quarantine:2"}));
    EXPECT_EQ(p.shownPage(), QStringLiteral("Scan Details"));
    EXPECT_EQ(p.panel->captionViewTitle()->selectedSegment(), 0);
    EXPECT_TRUE(p.panel->window()->isVisible());
    EXPECT_EQ(p.panel->window()->level(), int(UXStatusWindowLevel));

    // The caption switches within the set.
    p.panel->captionViewTitle()->setSelectedSegment(2);
    // The selection is set in code, so the test calls the handler itself. Index 2 is Quarantine
    // here because Scan Details takes index 0.
    p.panel->pageChanged();
    EXPECT_EQ(p.shownPage(), QStringLiteral("Quarantine"));

    p.closeWindow();
    EXPECT_EQ(p.panel->window()->level(), int(UXNormalWindowLevel));
    p.panel->show();
    // Closing ended the scan's set: a plain `show()` is back to two pages, and Quarantine is now
    // found at index 1.
    EXPECT_EQ(p.segments(), (QStringList{"Threats:1", "Quarantine:2"}));
    p.panel->showQuarantine();
    EXPECT_EQ(p.shownPage(), QStringLiteral("Quarantine"));
    EXPECT_EQ(p.panel->captionViewTitle()->selectedSegment(), 1);
    p.panel->showThreats();
    EXPECT_EQ(p.shownPage(), QStringLiteral("Threats"));
}

TEST(ThreatPanel, ShowOpensTheFirstPageWithContent)
{
    const struct
    {
        QList<Record> scan, threats, entries;
        const char *page;
    } cases[] = {
        {{}, {{.id = 1}, {.id = 2}, {.id = 3}}, {}, "Threats"},
        {{}, {}, {{.id = 4, .quarantine = true}}, "Quarantine"},
        {{}, {}, {}, "Threats"},
        {{{.id = 5}}, {}, {}, "Threats"}, // the scan's page is not in the set
    };
    for (const auto &c : cases) {
        Panel p(c.scan, c.threats, c.entries);
        // Scan Details is opened and closed first, so that `show()` has to choose a page anew
        // instead of staying on the one it started with. With no content in either page of the
        // set, it falls back to Threats.
        p.panel->showScanDetails();
        p.closeWindow();
        p.panel->show();
        EXPECT_EQ(p.shownPage(), QString::fromLatin1(c.page)) << c.page;
    }
}

TEST(ThreatPanel, NeutralizeAllOnEachPage)
{
    // Record 2 with `lastAction` 3 counts as settled, so record 1 alone keeps the button enabled.
    Panel p({}, {{.id = 1}, {.id = 2, .lastAction = 3}}, {{.id = 3, .quarantine = true}});
    UXButton &button = *p.panel->neutralizeAllButton();
    p.panel->showThreats();
    EXPECT_FALSE(button.isHidden());
    EXPECT_TRUE(button.isEnabled());
    p.panel->showQuarantine();
    EXPECT_TRUE(button.isHidden());
    // The hidden button cannot be clicked, so the handler is called directly: it has to refuse by
    // itself, and no request may reach the entries registry.
    p.panel->neutralizeAllButtonPressed(); // not on this page
    KRTest::drainEvents();
    EXPECT_TRUE(p.entries.performed.isEmpty());
    p.panel->showThreats();
    EXPECT_FALSE(button.isHidden());
    EXPECT_TRUE(button.isEnabled());

    // The scan's page, not shown, reloads with nothing to settle: the shown
    // page still decides. Shown, it disables the button.
    p.scan.add({{.id = 20, .lastAction = 3}});
    KRTest::drainEvents();
    EXPECT_TRUE(button.isEnabled());
    p.panel->showScanDetails();
    EXPECT_FALSE(button.isEnabled());
    p.panel->showThreats();
    EXPECT_TRUE(button.isEnabled());

    button.performClick();
    KRTest::drainEvents();
    // One request for two records: record 2 is already settled and is left out. The uuid "t:1" is
    // that of record 1.
    ASSERT_EQ(p.threats.performed.size(), 1);
    EXPECT_EQ(p.threats.performed[0].action, unsigned(KRActionNeutralize));
    EXPECT_EQ(p.threats.performed[0].uuid, QStringLiteral("t:1"));

    // The file checker reports it cured: nothing is left to settle, which
    // the button shows at the page's next reload (a record arrives).
    p.threats.completions[0](KRErrorOpt());
    p.threats.add({{.id = 1, .lastAction = 1}});
    KRTest::drainEvents();
    EXPECT_TRUE(button.isEnabled());
    // Record 1 was already known, so its update left the button as it was. Record 9 is new and
    // makes the page reload; records 1, 2 and 9 are then all settled, and the button goes off.
    p.threats.add({{.id = 9, .lastAction = 3}});
    KRTest::drainEvents();
    EXPECT_FALSE(button.isEnabled());
}

TEST(ThreatPanel, AReconnectionGivesThePagesTheNewRegistries)
{
    Panel p({}, {{.id = 1}}, {});
    EXPECT_EQ(p.panel->threatViewController()->threatRegistry(), p.threats.registry);
    EXPECT_EQ(p.panel->quarantineViewController()->threatRegistry(), p.entries.registry);
    UXThreatTest::Registry fresh({{.id = 7}, {.id = 8}});
    // The core's fields are replaced before the signal, because the pages take their registries
    // from the core when it fires. The checks follow without draining events, so the handover has
    // to happen within `fire()`.
    p.core->threats = fresh.registry;
    p.core->entries = nullptr;
    p.core->fileCheck.fire(nullptr);
    EXPECT_EQ(p.panel->threatViewController()->threatRegistry(), fresh.registry);
    // A registry that has gone must be let go too: the page holds null, not the earlier one.
    EXPECT_EQ(p.panel->quarantineViewController()->threatRegistry(), nullptr);
    EXPECT_EQ(p.panel->threatViewController()->tileView()->config(), p.core->config());
}

// The file checker gone, the pages have no registry: each says why it is
// empty (the scan's details, opened from a scan's result, first of all),
// and the note goes when the file checker is back.
TEST(ThreatPanel, APageWithoutARegistrySaysWhyItIsEmpty)
{
    // Each page gets a record, so none is empty for lack of threats and the notes can come only
    // from the missing registries.
    Panel p({{.id = 1}}, {{.id = 2}}, {{.id = 3}});
    p.panel->showScanDetails();
    KRTest::drainEvents();
    using Page = UXThreatPanelControllerPro::Page;
    const std::pair<Page *, QString> pages[] = {
        {p.panel->scanDetailsViewController(),
         QStringLiteral("The scan's details cannot be shown: Velka's scanning service cannot be reached.")},
        {p.panel->threatViewController(),
         QStringLiteral("The threats cannot be shown: Velka's scanning service cannot be reached.")},
        {p.panel->quarantineViewController(),
         QStringLiteral("The quarantine cannot be shown: Velka's scanning service cannot be reached.")},
    };
    for (const auto &[page, text] : pages) {
        // The label has to exist while still hidden; the assertion stops the test before a null
        // label is dereferenced.
        ASSERT_TRUE(page->unavailableLabel()) << text.toStdString();
        EXPECT_TRUE(page->unavailableLabel()->isHidden()) << text.toStdString();
    }

    p.core->connected = false;
    p.core->scan = p.core->threats = p.core->entries = nullptr;
    p.core->fileCheck.fire(nullptr);
    for (const auto &[page, text] : pages) {
        EXPECT_FALSE(page->unavailableLabel()->isHidden()) << text.toStdString();
        EXPECT_EQ(page->unavailableLabel()->title(), text);
    }
    // Losing the registries does not move the user to another page.
    EXPECT_EQ(p.panel->activeContentViewController(), p.panel->scanDetailsViewController());

    UXThreatTest::Registry fresh(QList<Record>{{.id = 9}});
    p.core->connected = true;
    // Only the scan's registry returns. The threats page keeps its note although the core is
    // connected again, so the note follows each page's own registry and not the connection alone.
    p.core->scan = fresh.registry;
    p.core->fileCheck.fire(nullptr);
    EXPECT_TRUE(p.panel->scanDetailsViewController()->unavailableLabel()->isHidden());
    EXPECT_FALSE(p.panel->threatViewController()->unavailableLabel()->isHidden()) << "its registry is still missing";
}

// Escape closes a threat's detail. A detail open when the file checker
// goes closes, so the page's note is drawn over no card, and Escape closes
// the window; the detail opened again after the reconnection acts on the
// new registry.
TEST(ThreatPanel, TheDetailClosesWhenTheFileCheckerGoes)
{
    Panel p({}, {{.id = 1}, {.id = 2}}, {});
    p.panel->showThreats();
    // Escape is sent to whatever has the focus, so the window must be active before any key is
    // pressed.
    ASSERT_TRUE(QTest::qWaitForWindowActive(p.panel->window()));
    UXFTTileView &tiles = *p.panel->threatViewController()->tileView();
    KRTest::drainEvents();
    // Without the animation, the detail's visibility can be checked straight after it is opened or
    // closed.
    tiles.panel().setAnimated(false);
    const auto escape = [] {
        // With no focused widget, the key goes to the active window, so the helper works both with
        // the detail open and after it has closed.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow(),
                        Qt::Key_Escape);
        KRTest::drainEvents();
    };
    // Escape closes the detail, and only the detail.
    tiles.tileViewContentManagerClicked(tiles.contentManager(), *tiles.contentManager().cellAtIndex(0));
    ASSERT_TRUE(tiles.panel().isVisible());
    escape();
    EXPECT_FALSE(tiles.panel().isVisible());
    EXPECT_TRUE(p.panel->window()->isVisible());
    // Opened a second time, so that the loss of the file checker, and not Escape, is what closes
    // it.
    tiles.tileViewContentManagerClicked(tiles.contentManager(), *tiles.contentManager().cellAtIndex(0));
    ASSERT_TRUE(tiles.panel().isVisible());

    p.core->connected = false;
    p.core->scan = p.core->threats = p.core->entries = nullptr;
    p.core->fileCheck.fire(nullptr);
    KRTest::drainEvents();
    EXPECT_FALSE(tiles.panel().isVisible());
    EXPECT_FALSE(p.panel->threatViewController()->unavailableLabel()->isHidden());
    // No detail is left to take the key, so the same key now reaches the window.
    escape();
    EXPECT_FALSE(p.panel->window()->isVisible()) << "Escape closes the window";

    // The new registry holds the same id 1 as the old one, so the id cannot tell them apart; what
    // tells is which registry records the request.
    UXThreatTest::Registry fresh(QList<Record>{{.id = 1}});
    p.core->connected = true;
    p.core->threats = fresh.registry;
    p.core->fileCheck.fire(nullptr);
    // Escape closed the window above, so it has to be shown again before a tile is opened.
    p.panel->showThreats();
    KRTest::drainEvents();
    tiles.tileViewContentManagerClicked(tiles.contentManager(), *tiles.contentManager().cellAtIndex(0));
    ASSERT_TRUE(tiles.panel().isVisible());
    tiles.panelView()->actionView()->actionComboButton()->button()->performClick();
    KRTest::drainEvents();
    ASSERT_EQ(fresh.performed.size(), 1);
    EXPECT_EQ(fresh.performed[0].action, unsigned(KRActionCure));
    // A detail still bound to the registry from before the loss would have left its request here.
    EXPECT_TRUE(p.threats.performed.isEmpty());
    tiles.panel().hide();
}

TEST(ThreatPanel, PageViewsAndTilesAreMadeWhenThePanelIsFirstShown)
{
    Panel p({{.id = 1}}, {{.id = 2}, {.id = 3}}, {{.id = 4}});
    using Page = UXThreatPanelControllerPro::Page;
    // Each page is paired with the registry it should end up with, so the same list serves the
    // checks before and after the first showing.
    const std::pair<Page *, KRFileThreatRegistry::Ptr> pages[] = {
        {p.panel->scanDetailsViewController(), p.scan.registry},
        {p.panel->threatViewController(), p.threats.registry},
        {p.panel->quarantineViewController(), p.entries.registry},
    };
    // Never shown: no page has a view, yet each has its configuration and
    // the panel knows the page it will show, with its button.
    for (const auto &[page, registry] : pages) {
        // This has to come before any call to `tileView()`, which loads the page's view and would
        // make the check fail.
        EXPECT_FALSE(page->isViewLoaded()) << page->threatRegistryTitle().toStdString();
        EXPECT_EQ(page->config(), p.core->config());
    }
    EXPECT_EQ(p.panel->contentView()->activeViewKey(), std::nullopt);
    EXPECT_EQ(p.shownPage(), QStringLiteral("Threats"));
    EXPECT_FALSE(p.panel->neutralizeAllButton()->isHidden());
    EXPECT_TRUE(p.panel->neutralizeAllButton()->isEnabled());

    // Closed: the pages know their registries, their tile views (loaded
    // here) have none.
    for (const auto &[page, registry] : pages) {
        // A page knows its registry and can tell whether it has content without its tiles, which
        // is how the panel can choose a page before any view exists.
        EXPECT_EQ(page->threatRegistry(), registry);
        EXPECT_TRUE(page->hasContent());
        EXPECT_EQ(page->tileView()->threatRegistry(), nullptr) << page->threatRegistryTitle().toStdString();
    }

    // Shown on one page: every page's tiles, also of the pages not shown;
    // a later registry goes to the tiles at once.
    p.panel->showQuarantine();
    KRTest::drainEvents();
    // Showing Quarantine supplies the other two pages as well, so switching to them later needs no
    // further setup.
    for (const auto &[page, registry] : pages) {
        EXPECT_EQ(page->tileView()->threatRegistry(), registry) << page->threatRegistryTitle().toStdString();
        EXPECT_EQ(page->tileView()->config(), p.core->config());
        EXPECT_EQ(p.panel->contentView()->viewForKey(page->uid()), page->view());
    }
    EXPECT_EQ(p.panel->contentView()->activeViewKey(), p.panel->quarantineViewController()->uid());
    EXPECT_EQ(p.shownPage(), QStringLiteral("Quarantine"));
    EXPECT_TRUE(p.panel->neutralizeAllButton()->isHidden());
    UXThreatTest::Registry fresh(QList<Record>{{.id = 9}});
    p.core->threats = fresh.registry;
    p.core->fileCheck.fire(nullptr);
    // No events are drained after the signal: once the panel has been shown, the tiles get a new
    // registry within `fire()`.
    EXPECT_EQ(p.panel->threatViewController()->tileView()->threatRegistry(), fresh.registry);
}

TEST(ThreatPanel, PadlockAndItsCountdown)
{
    // The fake clock is passed to nothing, yet advancing it drives the countdown. Declared before
    // the panel, it is destroyed after the panel and its timer.
    KRFakeScheduler clock;
    Panel p({}, {{.id = 1}}, {});
    p.panel->showThreats();
    UXRightsButon &padlock = *p.panel->rightsButton();
    EXPECT_EQ(padlock.state(), 0);
    EXPECT_TRUE(padlock.title().isEmpty());

    // Cancelled: still locked, no countdown.
    padlock.sendAction();
    ASSERT_TRUE(p.panel->window()->attachedSheet());
    p.sheet->cancel();
    // Ending the sheet takes effect over time, so the clock moves 0.3 s and the queued events run
    // before the padlock is checked.
    clock.advance(0.3);
    KRTest::drainEvents();
    EXPECT_EQ(padlock.state(), 0);
    EXPECT_FALSE(p.timer->isRunning());

    // Unlocked: 300 s later the right goes and the padlock follows.
    const auto unlock = [&] {
        padlock.sendAction();
        ASSERT_TRUE(p.panel->window()->attachedSheet());
        ASSERT_TRUE(p.rights->obtain(0));
        p.panel->window()->endSheet(p.panel->window()->attachedSheet(), UXModalResponseOK);
        clock.advance(0.3);
        KRTest::drainEvents();
    };
    unlock();
    EXPECT_EQ(padlock.state(), 1);
    ASSERT_TRUE(p.timer->isRunning());
    // With the 0.3 s spent in `unlock`, at most 299.3 s have passed, short of 300. The next 1.5 s
    // bring it to at least 300.5 s, past the limit.
    clock.advance(299);
    KRTest::drainEvents();
    EXPECT_TRUE(p.rights->isObtained());
    clock.advance(1.5);
    KRTest::drainEvents();
    EXPECT_FALSE(p.rights->isObtained());
    EXPECT_EQ(padlock.state(), 0);

    // Locked through the padlock: the countdown stops with it, so it cannot
    // drop the right when obtained again elsewhere.
    unlock();
    ASSERT_EQ(padlock.state(), 1);
    clock.advance(100);
    // While unlocked, the padlock's action gives up the right at once, with no sheet to answer.
    padlock.sendAction();
    KRTest::drainEvents();
    EXPECT_FALSE(p.rights->isObtained());
    EXPECT_EQ(padlock.state(), 0);
    EXPECT_FALSE(p.timer->isRunning());
    // Obtained directly and not through the padlock: the padlock still shows the right, but no
    // countdown starts.
    ASSERT_TRUE(p.rights->obtain(0));
    KRTest::drainEvents();
    EXPECT_EQ(padlock.state(), 1);
    // 400 s is longer than the 200 s left of the stopped countdown and longer than a full one, so
    // either would have dropped the right by now.
    clock.advance(400);
    KRTest::drainEvents();
    EXPECT_TRUE(p.rights->isObtained());
    p.rights->discard();
}

TEST(ThreatPanel, MadeFromTheCoreAloneItShowsThePageThePopoverAsksFor)
{
    // As the application makes it for the popover (the core, default
    // services) and as the popover keeps it.
    Panel p({}, {{.id = 1}}, {});
    const auto made = std::make_shared<UXThreatPanelControllerPro>(p.core);
    // Calling through the base class checks that the request reaches the pages of the derived
    // panel.
    std::shared_ptr<UXThreatPanelController> asPopoverSees = made;
    asPopoverSees->showQuarantine();
    auto *page = made->activeContentViewController();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->threatRegistryTitle(), QStringLiteral("Quarantine"));
    // The fixture terminates its own panel alone, so this second one, made on the same core, has
    // to be terminated here.
    made->terminate();
}
