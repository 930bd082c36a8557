// The threat panel through the program as app/ assembles it over velka-sim,
// on a test clock, in each of the program's languages. The padlock unlocked
// with the simulated administrator's password and the agent muted (it takes
// requests and answers none): a Cure from a tile shows the tile under way
// at once, takes no second click, hot key or menu item, asks the agent for
// one token and sends the file checker nothing; at the token's time limit
// the tile and the detail say that the agent is not answering, whole. And a
// threat's detail open when the file checker goes: it closes, the page says
// why it is empty, Escape closes the window; the file checker back, the
// detail acts again.
#include "tests/app/desktop/DesktopEnvironment.h"
#include "tests/app/desktop/DesktopAdministratorFixture.h"
#include "tests/tools/e2e/E2ESupport.h"

#include "KR/agent/KRAdminRights.h"
#include "KR/agent/KRAgentTokenReply.h"
#include "KR/scan/KRFileCheck.h"
#include "KR/scan/KRFileThreatRegistrySight.h"
#include "UX/application/UXCore.h"
#include "UX/buttons/UXButton.h"
#include "UX/buttons/UXComboButton.h"
#include "UX/buttons/UXRightsButon.h"
#include "UX/popover/UXPopoverControllerPro.h"
#include "UX/popover/UXPopoverFooterController.h"
#include "UX/shared/UXRightsSheetController.h"
#include "UX/text/UXCutTextRecorder.h"
#include "UX/text/UXLocale.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/text/UXTextLayout.h"
#include "UX/threats/UXFTActionMenuFactory.h"
#include "UX/threats/UXFTTileCell.h"
#include "UX/threats/UXFTTileView.h"
#include "UX/threats/UXFTViewPanelView.h"
#include "UX/threats/UXThreatPanelControllerPro.h"
#include "UX/tiles/UXAttributedLabelTileCellView.h"
#include "UX/tiles/UXScrollView.h"
#include "UX/tiles/UXViewPanel.h"
#include "UX/toolkit/UXLabel.h"
#include "UX/toolkit/UXWindow.h"
#include "app/AppDelegate.h"
#include "app/VelkaDesktop.h"
#include "base/KRScheduler.h"
#include "platform/KRInstalled.h"
#include "tests/support/QtPrinting.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UXCutTexts.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTest>

namespace {

using DesktopTest::buttonOf;
using DesktopTest::tileOf;

const QString kTrojan = QStringLiteral("Trojan.Linux.Downloader.41");

// What the tile says when the agent leaves the cure's token unissued.
struct Language
{
    const char *name;
    const char *failure;
};

const Language kLanguages[] = {
    {"en", "Velka cannot cure Trojan.Linux.Downloader.41: Velka's privileged agent is not answering."},
    {"ru", "Velka не может вылечить Trojan.Linux.Downloader.41: привилегированный агент Velka не отвечает."},
    {"pt-BR", "O Velka não pode curar Trojan.Linux.Downloader.41: o agente privilegiado do Velka não responde."},
};

class DesktopThreatActionsTest : public DesktopAdministratorFixture, public testing::WithParamInterface<Language>
{
protected:
    void SetUp() override { setUpInLanguage(GetParam().name); }

    void TearDown() override
    {
        if (m_Simulator && muted)
            m_Simulator->command(QStringLiteral("unmute agent"));
        DesktopAdministratorFixture::TearDown();
    }

    // The padlock, the sheet, the simulated administrator's password.
    bool unlock()
    {
        threatPanel()->rightsButton()->sendAction();
        const auto &sheet = UXRightsSheetController::sharedInstance();
        if (!settle([&] { return sheet->sheetWindow() && sheet->sheetWindow()->sheetParent() != nullptr; }))
            return false;
        sheet->passwordTextField()->setStringValue(password);
        sheet->unlock();
        return settle([&] { return threatPanel()->rightsButton()->state() == 1 && m_Suite->adminRights->isObtained(); },
                      10000);
    }

    void muteAgent()
    {
        ASSERT_TRUE(m_Simulator->reply(QStringLiteral("mute agent")).startsWith(QStringLiteral("ok")));
        muted = true;
    }

    static KRFileThreatPtr trojan(const UXFTTileView &tiles)
    {
        return DesktopTest::firstThreat(tiles, [](const KRFileThreatPtr &record) {
            return record->mainThreat() && record->mainThreat()->name() == kTrojan;
        });
    }

    // The failed tile's texts as laid out; whole is false when any is cut.
    static QStringList errorTexts(UXFTTileCell &tile, bool *whole)
    {
        QStringList texts;
        *whole = true;
        for (UXTileCellView *child : tile.rootView()->subviews().first()->subviews()) {
            if (!dynamic_cast<UXFTErrorTileCellView *>(child))
                continue;
            for (UXTileCellView *part : child->subviews()) {
                if (auto *label = dynamic_cast<UXAttributedLabelTileCellView *>(part)) {
                    const UXTextLayout layout(label->title(), label->frame().width(), label->frame().height());
                    *whole = *whole && layout.isComplete() && !layout.overflowsWidth();
                    texts << layout.displayedString().remove(QChar(0x200B)).replace(QLatin1Char('\n'), QLatin1Char(' '));
                }
            }
        }
        return texts;
    }

    int linesWith(const QString &text, qsizetype from = 0) const
    {
        int count = 0;
        const QStringList &lines = m_Simulator->lines();
        for (qsizetype i = from; i < lines.size(); ++i)
            count += lines[i].contains(text);
        return count;
    }
    // Requests the agent received (its token requests go through its
    // authorization service, which the simulator counts without naming).
    int agentRequests(qsizetype from) const
    {
        int count = 0;
        const QStringList &lines = m_Simulator->lines();
        for (qsizetype i = from; i < lines.size(); ++i)
            count += lines[i].startsWith(QStringLiteral("agent "));
        return count;
    }

    bool muted = false;
};

TEST_P(DesktopThreatActionsTest, ACureWhoseTokenDoesNotComeShowsUnderWayThenSaysTheAgentIsNotAnswering)
{
    startProgram();
    UXFTTileView *tiles = openThreats();
    ASSERT_TRUE(tiles);
    ASSERT_TRUE(unlock());
    const KRFileThreatPtr record = trojan(*tiles);
    ASSERT_TRUE(record);
    KRTest::drainEvents();
    ASSERT_EQ(tileOf(*tiles, record)->action(), UX::localizedString(QStringLiteral("Cure")));
    tiles->tileViewContentManagerClicked(tiles->contentManager(), *tileOf(*tiles, record)); // the detail
    UXFTViewPanelView *detail = tiles->panelView();
    ASSERT_TRUE(detail && tiles->panel().isVisible());

    muteAgent();
    const qsizetype linesBefore = m_Simulator->lines().size();
    const double clicked = KRScheduler::current().now();
    UXFTActionTileCellView *button = buttonOf(*tileOf(*tiles, record));
    ASSERT_TRUE(button);
    button->button()->performClick();

    // Under way from the next turn: the tile and the detail take nothing more.
    const QString curing = UX::localizedString(QStringLiteral("Curing\u2026"));
    // (a few turns, the clock held: the token's time limit must not pass)
    ASSERT_TRUE(KRTest::waitFor([&] { return tileOf(*tiles, record) && tileOf(*tiles, record)->action() == curing; },
                                5000));
    UXFTTileCell *busy = tileOf(*tiles, record);
    EXPECT_FALSE(busy->isEnabled());
    button = buttonOf(*busy);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->button()->title(), curing);
    EXPECT_FALSE(button->button()->isEnabled());
    EXPECT_FALSE(button->menuButton()->isEnabled());
    EXPECT_EQ(detail->actionView()->actionComboButton()->button()->title(), curing);
    EXPECT_FALSE(detail->actionView()->actionComboButton()->button()->isEnabled());
    button->button()->performClick();
    detail->actionView()->actionComboButton()->button()->performClick();
    busy->performAction(); // a click that came before the tile was built again
    tiles->contentManager().setSelection(KRIndexSet{tiles->threatRegistrySight()->indexOfThreat(record)});
    QKeyEvent cure(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    tiles->handleHotKeys(cure);
    std::unique_ptr<QMenu> menu(tiles->actionMenuFactory()->groupActionMenuForFileThreats({record}));
    for (QAction *item : menu->actions())
        EXPECT_TRUE(item->isSeparator() || !item->isEnabled()) << item->text().toStdString();
    ASSERT_TRUE(settle([&] { return KRScheduler::current().now() - clicked >= KRAgentTokenReply::kTokenTimeout - 1; },
                       10000));
    EXPECT_EQ(tileOf(*tiles, record)->action(), curing) << "still waiting for the token";
    EXPECT_EQ(agentRequests(linesBefore), 1) << "one token asked for four clicks";

    // The time limit: the tile and the detail say who did not answer.
    ASSERT_TRUE(settle([&] { return record->error().has_value(); }));
    EXPECT_GE(KRScheduler::current().now() - clicked, KRAgentTokenReply::kTokenTimeout);
    EXPECT_TRUE(KRAgentTokenReply::isNotAnsweringError(record->error()));
    ASSERT_TRUE(settle([&] { return tileOf(*tiles, record) && !buttonOf(*tileOf(*tiles, record)); }));
    UXFTTileCell *failed = tileOf(*tiles, record);
    const QString title = UX::localizedString(QStringLiteral("Unable to cure object"));
    const QString words = QString::fromUtf8(GetParam().failure);
    bool whole = false;
    EXPECT_EQ(errorTexts(*failed, &whole), (QStringList{title, words}));
    EXPECT_TRUE(whole);
    {
        UXTest::CutTexts cuts;
        const QRectF inDocument =
            tiles->contentManager().boundingItemRectAtIndex(tiles->threatRegistrySight()->indexOfThreat(record));
        tiles->enclosingScrollView()->scrollPoint(QPointF(0, inDocument.y()));
        tiles->grab(tiles->convertRectFromDocument(inDocument).toAlignedRect());
        EXPECT_TRUE(cuts.noneCut());
    }
    ASSERT_TRUE(tiles->panel().isVisible());
    EXPECT_EQ(detail->headerView()->title().string(), title + QLatin1Char('\n') + words);
    ASSERT_TRUE(barrier());
    EXPECT_EQ(linesWith(QStringLiteral("CURE_THREAT_REQUEST"), linesBefore), 0) << "nothing without a token";
    EXPECT_EQ(agentRequests(linesBefore), 1);
}

TEST_P(DesktopThreatActionsTest, AThreatsDetailClosesWhenTheFileCheckerGoes)
{
    startProgram();
    UXFTTileView *tiles = openThreats();
    ASSERT_TRUE(tiles);
    KRFileThreatPtr record = trojan(*tiles);
    ASSERT_TRUE(record);
    tiles->tileViewContentManagerClicked(tiles->contentManager(), *tileOf(*tiles, record));
    ASSERT_TRUE(tiles->panel().isVisible());
    UXFileThreatRegistryViewController *page = threatPanel()->threatViewController();

    ASSERT_TRUE(m_Simulator->reply(QStringLiteral("kill fcheck")).startsWith(QStringLiteral("ok")));
    ASSERT_TRUE(settle([&] { return !page->unavailableLabel()->isHidden(); }));
    EXPECT_FALSE(tiles->panel().isVisible()) << "the detail closed: the page's note is drawn over no card";
    EXPECT_EQ(page->unavailableLabel()->title(),
              UX::localizedString("The threats cannot be shown: Velka's scanning service cannot be reached."));
    UXWindow *window = threatPanel()->window();
    if (!settle([&] { return QApplication::activeWindow() == window; }, 2000))
        QApplication::setActiveWindow(window);
    QWidget *focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : window, Qt::Key_Escape);
    EXPECT_TRUE(settle([&] { return !window->isVisible(); })) << "Escape closes the window";

    // Back: the detail acts on the new registry.
    ASSERT_TRUE(m_Simulator->reply(QStringLiteral("restart fcheck")).startsWith(QStringLiteral("ok")));
    ASSERT_TRUE(settle([&] { return page->unavailableLabel()->isHidden(); }, 60000));
    tiles = openThreats();
    ASSERT_TRUE(tiles);
    record = trojan(*tiles);
    ASSERT_TRUE(record);
    tiles->tileViewContentManagerClicked(tiles->contentManager(), *tileOf(*tiles, record));
    ASSERT_TRUE(tiles->panel().isVisible());
    const qsizetype linesBefore = m_Simulator->lines().size();
    tiles->panelView()->actionView()->actionComboButton()->button()->performClick();
    ASSERT_TRUE(settle([&] { return linesWith(QStringLiteral("CURE_THREAT_REQUEST"), linesBefore) == 1; }));
}

INSTANTIATE_TEST_SUITE_P(Languages, DesktopThreatActionsTest, testing::ValuesIn(kLanguages),
                         [](const testing::TestParamInfo<Language> &info) {
                             return QString::fromLatin1(info.param.name).remove(QLatin1Char('-')).toStdString();
                         });

} // namespace
