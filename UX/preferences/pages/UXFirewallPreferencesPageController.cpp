/*
 * Builds the firewall page and keeps its mode pop-up and rules table in step with the stored
 * configuration. loadContent makes the views and the table controller, which pageDidLoad needs
 * when it subscribes to the firewall, the settings model and the table. The first reset fills the
 * table and turns on the handling of configuration notifications. An edit in the table goes
 * through setRules into the configuration. The subscriptions share one list, which terminate and
 * the destructor empty.
 */
#include "UX/preferences/pages/UXFirewallPreferencesPageController.h"

#include "KR/configd/KRComponents.h"
#include "KR/configd/KRConfigD.h"
#include "base/KRWhileAlive.h"
#include "UX/buttons/UXButton.h"
#include "UX/buttons/UXPopUpButton.h"
#include "UX/shared/UXConfigPro+FirewallRules.h"
#include "UX/shared/UXFirewallRulesTableController.h"
#include "UX/preferences/UXPreferencesPageFactory.h"
#include "UX/settings/UXConfigPro.h"
#include "UX/toolkit/UXLabel.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSColor+UXSystemColors.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/UXTableView.h"
#include "schema/application.pb.h"

#include <QPainter>
#include <QTableView>
#include <algorithm>

// The constructor passes this same identifier to its base class; the two have to stay equal.
UX_PREFERENCES_PAGE(UXFirewallPreferencesPageIdentifier, UXFirewallPreferencesPageController)

namespace {

constexpr double kPopUpHeight = 24;
constexpr double kButtonSide = 24;

// Mode pop-up tags and the firewall's modes.
constexpr int kModes[] = {1, 2, 3};

// The box around the table.
class UXFirewallGroupBox : public UXView
{
public:
    using UXView::UXView;

protected:
    void drawRect(QPainter &painter, const QRectF &) override
    {
        // A stroke of width 1 is centred on its path: an edge at 0 would reach from -0.5 to 0.5,
        // outside the view, while one at 0.5 covers 0 to 1.
        const QRectF box = bounds().adjusted(0.5, 0.5, -0.5, -0.5);
        UX::fillPath(painter, UX::bezierPathWithRoundedRect(box, 4), UX::velkaPreferencesGroupBoxFillColor());
        UX::strokePath(painter, UX::bezierPathWithRoundedRect(box, 4), UX::velkaPreferencesGroupBoxBorderColor(), 1);
    }
};

} // namespace

int UXFirewallModeForPopUpTag(int tag)
{
    // Tag 0 gives mode 1 and tag 2 gives mode 3. The 0 for other tags is no entry of kModes, so
    // modeChanged can take it as no choice.
    return tag >= 0 && tag < 3 ? kModes[tag] : 0;
}

int UXFirewallPopUpTagForMode(int mode)
{
    // The reverse search: mode 3 is found at tag 2, while mode 0 matches no entry and ends in -1.
    for (int tag = 0; tag < 3; ++tag) {
        if (kModes[tag] == mode)
            return tag;
    }
    return -1;
}

UXFirewallPreferencesPageController::UXFirewallPreferencesPageController(UXPreferencesServices services)
    : UXProtectedPreferencesPageController(UXFirewallPreferencesPageIdentifier, std::move(services))
{
    setTitle(UX::localizedString("Firewall"));
}

UXFirewallPreferencesPageController::~UXFirewallPreferencesPageController()
{
    // Drops the subscriptions while the members their callbacks use, such as the table controller,
    // still exist.
    m_Slots.clear();
}

void UXFirewallPreferencesPageController::loadContent(UXView &view)
{
    const double width = view.bounds().width();
    const double height = view.bounds().height();
    const double top = height - kMargin;

    auto *title = new UXLabel(QRectF(kMargin, top - kPopUpHeight, 150, kPopUpHeight));
    title->setHcenterAlignment(false);
    title->setAlignment(UXTextAlignmentLeft);
    title->setFont(UX::systemFontOfSize(13));
    title->setColor(UX::velkaPreferencesControlTitleColor());
    title->setTitle(UX::localizedString("Firewall mode:"));
    // On one line in every language; the pop-up follows it.
    const double titleWidth = std::max(150.0, title->intrinsicContentSize().width());
    // A title 190 wide starts the pop-up at kMargin + 198; one narrower than 150 still gets 150.
    title->setFrameSize(QSizeF(titleWidth, kPopUpHeight));
    title->setAutoresizingMask(UXViewMinYMargin);
    view.addSubview(title);
    m_FirewallModeTitle = title;

    auto *mode = new UXPopUpButton(QRectF(kMargin + titleWidth + 8, top - kPopUpHeight, 300, kPopUpHeight));
    // The tags are indexes into kModes, so adding or reordering items needs the same change there
    // and in the bounds of both lookups.
    mode->addItemWithTitle(UX::localizedString("Allow trusted applications"), 0);
    mode->addItemWithTitle(UX::localizedString("Allow all applications"), 1);
    mode->addItemWithTitle(UX::localizedString("Block all applications"), 2);
    mode->setTarget(this, &UXFirewallPreferencesPageController::modeChanged);
    mode->setAutoresizingMask(UXViewMinYMargin);
    view.addSubview(mode);
    m_ModeSelectionPopUp = mode;

    // The box from above the buttons to under the mode.
    const double boxBottom = kBottomBarHeight + kButtonSide + 12;
    // The buttons take 6 to 30 above the bottom bar and the box starts at 36, which leaves 6
    // between them.
    const QRectF boxFrame(kMargin, boxBottom, width - 2 * kMargin, top - kPopUpHeight - 14 - boxBottom);
    auto *box = new UXFirewallGroupBox(boxFrame);
    box->setAutoresizingMask(UXViewHeightSizable | UXViewWidthSizable);
    view.addSubview(box);
    m_ContentViewGroup = box;

    // One unit smaller on each side, so that the table does not cover the box's border.
    auto *table = new UXTableView(box->bounds().adjusted(1, 1, -1, -1));
    table->setAutoresizingMask(UXViewHeightSizable | UXViewWidthSizable);
    box->addSubview(table);
    m_RulesTable = table;
    m_TableController = std::make_unique<UXFirewallRulesTableController>(table);
    table->tableView()->setColumnWidth(0, 230);

    // The add and remove segments: tag 0 adds, any other removes.
    const double y = kBottomBarHeight + 6;
    auto *add = new UXPushButton(QRectF(kMargin, y, kButtonSide + 6, kButtonSide));
    add->setTitle(QStringLiteral("+"));
    add->setTag(0);
    add->setTarget(this, &UXFirewallPreferencesPageController::addOrRemovePressed);
    view.addSubview(add);
    m_AddButton = add;
    auto *remove = new UXPushButton(QRectF(kMargin + kButtonSide + 8, y, kButtonSide + 6, kButtonSide));
    remove->setTitle(QStringLiteral("\u2212"));
    remove->setTag(1);
    remove->setTarget(this, &UXFirewallPreferencesPageController::addOrRemovePressed);
    view.addSubview(remove);
    m_RemoveButton = remove;
}

void UXFirewallPreferencesPageController::pageDidLoad()
{
    UXProtectedPreferencesPageController::pageDidLoad();
    // Without a daemon connection or a firewall component the page gets no notifications from
    // there, but the other subscriptions are still made.
    if (const auto &configD = services().configD) {
        if (const auto &firewall = configD->macFirewall()) {
            m_Slots += firewall->subscribeToConfigUpdate(KR::whileAlive(this, [](const auto &self, auto &,
                                                                                 KRComponent *) {
                self->configurationChanged();
            }));
        }
    }
    // A send that failed is undone in the settings model, which says so here.
    if (const auto config = this->config()) {
        m_Slots += config->waitFoConfigChanged(KR::whileAlive(this, [](const auto &self, int application) {
            if (application == vk::APP_MAC_FIREWALL)
                self->configurationChanged();
        }));
    }
    m_Slots += m_TableController->subscribeForDataChanges(KR::whileAlive(this, [](const auto &self) {
        self->setRules(self->m_TableController->data());
    }));
}

void UXFirewallPreferencesPageController::configurationChanged()
{
    // Read on the first showing, not when the window makes its pages.
    if (!m_WasReset)
        return;
    const auto rulesets = rules();
    // After an edit made here the rules read back equal the table's, so the write does not come
    // round as a reload.
    if (UXFirewallRuleset::haveSameRules(rulesets, m_TableController->data()))
        return;
    m_TableController->setData(rulesets);
}

QList<UXFirewallRulesetPtr> UXFirewallPreferencesPageController::rules() const
{
    const auto config = this->config();
    return config ? UX::firewallRulesets(*config) : QList<UXFirewallRulesetPtr>();
}

void UXFirewallPreferencesPageController::setRules(const QList<UXFirewallRulesetPtr> &rules)
{
    if (const auto config = this->config())
        UX::setFirewallRulesets(*config, rules);
}

void UXFirewallPreferencesPageController::reset()
{
    UXProtectedPreferencesPageController::reset();
    // Until loadContent has made the table controller there is nothing to fill, and m_WasReset
    // stays false, so notifications go on being ignored.
    if (!m_TableController)
        return;
    // Names and icons are read again each time the page is shown.
    UXFRApplicationPath::purgeCache();
    m_WasReset = true;
    m_TableController->setData(rules());
    if (const auto config = this->config()) {
        const int tag = UXFirewallPopUpTagForMode(config->firewallMode());
        // A stored mode without an item leaves the selection as it was.
        if (tag >= 0)
            m_ModeSelectionPopUp->selectItemWithTag(tag);
    }
}

void UXFirewallPreferencesPageController::terminate()
{
    UXProtectedPreferencesPageController::terminate();
    // From here on neither a configuration change nor an edit in the table reaches the page's
    // handlers.
    m_Slots.clear();
}

void UXFirewallPreferencesPageController::modeChanged()
{
    const int mode = UXFirewallModeForPopUpTag(m_ModeSelectionPopUp->selectedTag());
    // An unknown tag neither writes a mode nor extends the right.
    if (mode == 0)
        return;
    if (const auto config = this->config())
        config->setFirewallMode(mode);
    extendPermissions();
}

void UXFirewallPreferencesPageController::addOrRemovePressed(UXControl &sender)
{
    // Comes before the edit, whose change notification may write the configuration at once.
    extendPermissions();
    if (sender.tag() == 0)
        m_TableController->createNewRule();
    else
        m_TableController->removeSelectedRules();
}

void UXFirewallPreferencesPageController::setLocked(bool locked)
{
    // m_Locked is empty at first, so the first call goes through whichever state it sets, and
    // repeats of the same state do nothing. The table controller check also covers the title
    // label, which is used below without a check of its own and is made earlier in loadContent.
    if (!m_TableController || (m_Locked && *m_Locked == locked))
        return;
    m_Locked = locked;
    for (UXControl *control :
         {static_cast<UXControl *>(m_AddButton.data()), static_cast<UXControl *>(m_RemoveButton.data()),
          static_cast<UXControl *>(m_ModeSelectionPopUp.data())}) {
        if (control)
            control->setEnabled(!locked);
    }
    m_FirewallModeTitle->setColor(locked ? UX::disabledControlTextColor() : UX::velkaPreferencesControlTitleColor());
    m_TableController->setEnabled(!locked);
}
