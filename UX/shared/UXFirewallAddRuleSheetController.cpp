/*
 * Runs a reusable sheet in which the user picks an application, an action, a destination and a
 * port, and turns the input into firewall rules handed to the caller's block. The constructor
 * builds the views once; beginSheetForWindow resets them, fills in the given application or rule
 * and opens the session. Changes to the application, destination, port or address text lead to
 * _valuesChanged, which clears the old error marks, validates the current fields and enables Add
 * or marks what is wrong. extractAddresses splits the address text for both the validation and the
 * rule making, so the two work on the same entries. When the session ends with code 1,
 * _prepareRulesAndExecute reads the fields once more, so they must still hold the input at that
 * point.
 */
#include "UX/shared/UXFirewallAddRuleSheetController.h"

#include "base/KRLog.h"
#include "base/KRWhileAlive.h"
#include "UX/buttons/UXButton.h"
#include "UX/buttons/UXFRDiscloseButton.h"
#include "UX/buttons/UXPopUpButton.h"
#include "UX/shared/UXFRDropView.h"
#include "UX/shared/UXFRScrollView.h"
#include "UX/toolkit/UXPreferencesSheetBackgroundView.h"
#include "UX/toolkit/UXLabel.h"
#include "UX/text/UXIsolatedText.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/toolkit/NSObject+UXUILayoutDirection.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "UX/toolkit/UXNumberFormatter.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextBlock>

namespace {

constexpr double kSheetWidth = 460;
constexpr double kMargin = 20;
constexpr double kDropSide = 96;
constexpr double kAddressHeight = 80;
// Inclusive: 65535 passes validate and 65536 is refused.
constexpr qint64 kMaximumPort = 65535;
// Applies to the IP address destination alone; host names are checked by their expression without
// this limit.
constexpr int kMaximumAddressLength = 45;

const QColor kErrorColor(Qt::red);

// A red rounded ring over a field: the field's error border.
class UXErrorRingView : public UXView
{
public:
    explicit UXErrorRingView(const QRectF &frame) : UXView(frame)
    {
        // The ring lies over the port field and is added after it, so without this it would take
        // the clicks meant for the field.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void drawRect(QPainter &painter, const QRectF &) override
    {
        // The path is inset by 1 and stroked 2 wide, so the line covers the outermost 2 points of
        // the bounds. _updateWindow makes the ring 2 points larger than the field on each side,
        // which keeps the line just outside the field.
        UX::strokePath(painter, UX::bezierPathWithRoundedRect(bounds().adjusted(1, 1, -1, -1), 3), kErrorColor, 2);
    }
};

UXLabel *makeLabel(const QString &title, UXTextAlignment alignment, double size)
{
    auto *label = new UXLabel(QRectF());
    label->setHcenterAlignment(false);
    label->setAlignment(alignment);
    label->setFont(UX::systemFontOfSize(size));
    label->setColor(UX::velkaPreferencesControlTitleColor());
    label->setTitle(title);
    return label;
}

// These characters end an entry. Other white space, such as a tab, does not split the text; it is
// only trimmed from an entry's ends by isTrimmed.
bool isSeparator(QChar c)
{
    return c == u',' || c == u' ' || c == u';' || c == u'\n';
}

bool isTrimmed(QChar c)
{
    return c.isSpace() || c == u',' || c == u';';
}

} // namespace

// Gives nullopt for empty text alone; text of nothing but separators gives an empty list, so
// callers have to handle both. Entries keep the order of their first appearance. The ranges are
// start and length in the given text, which lets the underlines be placed without searching again.
std::optional<QList<UXFirewallExtractedAddress>> extractAddresses(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    QList<UXFirewallExtractedAddress> addresses;
    // Handles one piece between separators, end excluded. The address is trimmed but the range
    // covers the whole piece, so an entry followed by a tab is stored without the tab while its
    // underline includes it.
    const auto take = [&](qsizetype start, qsizetype end) {
        qsizetype first = start;
        qsizetype last = end;
        while (first < last && isTrimmed(text.at(first)))
            ++first;
        while (last > first && isTrimmed(text.at(last - 1)))
            --last;
        // Two separators in a row, as in a comma and a space, leave an empty piece here, which is
        // no entry.
        if (first == last)
            return;
        const QString address = text.mid(first, last - first);
        const UXRange range{start, end - start};
        // A repeated address stays a single entry but takes the range of its last appearance. For
        // "a, b a" the result is a with range {5, 1}, then b with {3, 1}. The comparison is
        // case-sensitive.
        for (auto &known : addresses) {
            if (known.address == address) {
                known.range = range;
                return;
            }
        }
        addresses.append({address, range});
    };
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isSeparator(text.at(i))) {
            take(start, i);
            start = i + 1;
        }
    }
    // The last piece has no separator after it, so the loop leaves it for this call.
    take(start, text.size());
    return addresses;
}

UXFirewallAddRuleSheetController::UXFirewallAddRuleSheetController()
{
    buildSheet();
}

UXFirewallAddRuleSheetController::~UXFirewallAddRuleSheetController()
{
    // The menu is made without a parent, so it has to be deleted here.
    delete m_DisclosureButtonMenu.data();
    delete m_SheetWindow.data();
}

void UXFirewallAddRuleSheetController::buildSheet()
{
    m_SheetWindow = new UXBaseWindow(QRectF(0, 0, kSheetWidth, 200), UXWindowStyleMaskBorderless);
    m_SheetWindow->setBackgroundColor(UX::velkaSheetWindowBackgroundColor());
    auto *content = new UXPreferencesSheetBackgroundView(QRectF(0, 0, kSheetWidth, 200));
    m_SheetWindow->setContentView(content);
    m_Content = content;

    auto *title = makeLabel(UX::localizedString("New Rule"), UXTextAlignmentLeft, 13);
    title->setFont(UX::boldSystemFontOfSize(13));
    content->addSubview(title);
    m_RuleTitle = title;

    auto *drop = new UXFRDropView(QRectF(0, 0, kDropSide, kDropSide));
    drop->setDelegate(this);
    drop->setFont(UX::systemFontOfSize(12));
    // One sheet makes rules for one program, and dropView takes a single path.
    drop->setAllowsMultipleSelection(false);
    drop->setCanChooseDirectories(false);
    content->addSubview(drop);
    m_ApplicationDropView = drop;

    auto *disclose = new UXFRDiscloseButton(QRectF(0, 0, 12, 14));
    disclose->setTarget(this, &UXFirewallAddRuleSheetController::disclosureButtonPressed);
    content->addSubview(disclose);
    m_DisclosureButton = disclose;

    auto *menu = new QMenu;
    QAction *all = menu->addAction(UX::localizedString("All applications"));
    // Both items lead to slots that replace or clear the chosen application; the menu itself keeps
    // no selection.
    QObject::connect(all, &QAction::triggered, this, &UXFirewallAddRuleSheetController::_allApplicationsMenuItemSelected);
    QAction *browse = menu->addAction(UX::localizedString("Browse…"));
    QObject::connect(browse, &QAction::triggered, this, &UXFirewallAddRuleSheetController::_browseMenuItemSelected);
    menu->setFont(UX::systemFontOfSize(13));
    QObject::connect(menu, &QMenu::aboutToHide, this, &UXFirewallAddRuleSheetController::menuDidClose);
    m_DisclosureButtonMenu = menu;

    // The order must match the rows in _updateWindow, which places label i at rows[i]. That array
    // has three entries, so a fourth label needs a fourth row there.
    for (const char *text : {UX_LOCALIZED_KEY("Action:"), UX_LOCALIZED_KEY("Destination:"), UX_LOCALIZED_KEY("Port:")}) {
        auto *label = makeLabel(UX::localizedString(text), UXTextAlignmentRight, 13);
        content->addSubview(label);
        m_Labels << label;
    }
    auto *action = new UXPopUpButton;
    // The tags carry the meaning: action() and destinationType() read the selected tag, so titles
    // can be translated and items reordered freely.
    action->addItemWithTitle(UX::localizedString("Allow"), UXFirewallRuleActionAllow);
    action->addItemWithTitle(UX::localizedString("Block"), UXFirewallRuleActionBlock);
    content->addSubview(action);
    m_ActionModePopUp = action;

    auto *destination = new UXPopUpButton;
    destination->addItemWithTitle(UX::localizedString("Any destination"), UXFirewallDestinationAny);
    destination->addItemWithTitle(UX::localizedString("Host names"), UXFirewallDestinationHostNames);
    destination->addItemWithTitle(UX::localizedString("IP addresses"), UXFirewallDestinationAddresses);
    destination->setTarget(this, &UXFirewallAddRuleSheetController::destinationTypeSelected);
    content->addSubview(destination);
    m_DestinationType = destination;

    auto *port = new UXTextField;
    port->setFormatter(new UXNumberFormatter);
    port->setDelegate(this);
    content->addSubview(port);
    m_PortField = port;
    auto *ring = new UXErrorRingView(QRectF());
    ring->setHidden(true);
    content->addSubview(ring);
    m_PortErrorRing = ring;

    auto *addresses = new UXFRScrollView(QRectF(0, 0, kSheetWidth - 2 * kMargin, kAddressHeight));
    // textChanged is also emitted when code sets the text, which is why beginSheetForWindow blocks
    // the field's signals while it fills it.
    QObject::connect(addresses->textView(), &QPlainTextEdit::textChanged, this,
                     &UXFirewallAddRuleSheetController::_valuesChanged);
    content->addSubview(addresses);
    m_AddressFieldScrollView = addresses;
    // 420 by 80 here (460 less two margins of 20). _updateWindow places the area with this stored
    // size at every layout.
    m_AddressesFieldSize = addresses->frame().size();

    auto *cancel = new UXPushButton(QRectF(0, 0, 96, 28));
    cancel->setTitle(UX::localizedString("Cancel"));
    cancel->setTarget(this, &UXFirewallAddRuleSheetController::cancelButtonPressed);
    content->addSubview(cancel);
    cancel->setKeyEquivalent(UXKeyEquivalentEscape);
    m_CancelButton = cancel;
    auto *add = new UXPushButton(QRectF(0, 0, 96, 28));
    add->setStyle(UXButtonStyleGreen);
    add->setKeyEquivalent(UXKeyEquivalentReturn);
    add->setTarget(this, &UXFirewallAddRuleSheetController::addButtonPressed);
    content->addSubview(add);
    m_AddButton = add;

    // Made and never shown: the errors are tool tips.
    m_PortFieldTooltip = new UXFRTooltip(QRectF());
    m_AddressFieldTooltip = new UXFRTooltip(QRectF());
    for (UXFRTooltip *tip : {m_PortFieldTooltip.data(), m_AddressFieldTooltip.data()}) {
        tip->setHidden(true);
        content->addSubview(tip);
    }
    // Must come last, as it places the views made above and uses them without a null check.
    _updateWindow();
}

QPlainTextEdit *UXFirewallAddRuleSheetController::addressesField() const
{
    return m_AddressFieldScrollView->textView();
}

// Takes a left-to-right rectangle and mirrors it for right-to-left layouts. In a content width of
// 460, a view at x 20 and 96 wide goes to 460 - 20 - 96 = 344, which leaves the same 20-point
// margin on the other side.
void UXFirewallAddRuleSheetController::place(UXView *view, const QRectF &rect, double contentWidth)
{
    view->setFrame(UX::uiLayoutDirectionRightToLeft()
                       ? QRectF(contentWidth - rect.x() - rect.width(), rect.y(), rect.width(), rect.height())
                       : rect);
}

void UXFirewallAddRuleSheetController::_updateWindow()
{
    // Laid out from the top; the height follows the address area.
    const double height = m_AddressAreaShown ? 290 : 202;
    const double w = kSheetWidth;
    // Turns a distance from the top into a y measured from the bottom edge. The title at top(16,
    // 20) gets y 166 in the 202-point sheet and 254 in the 290-point one, so it stays 16 points
    // below the top in both.
    const auto top = [&](double y, double h) { return height - y - h; };
    place(m_RuleTitle, QRectF(kMargin, top(16, 20), w - 2 * kMargin, 20), w);
    place(m_ApplicationDropView, QRectF(kMargin, top(48, kDropSide), kDropSide, kDropSide), w);
    place(m_DisclosureButton, QRectF(kMargin + kDropSide + 4, top(48 + kDropSide - 14, 14), 12, 14), w);
    const double labelX = 140;
    const double controlX = 236;
    const double controlWidth = w - kMargin - controlX;
    const double rows[3] = {52, 86, 120};
    for (int i = 0; i < m_Labels.size(); ++i)
        place(m_Labels[i], QRectF(labelX, top(rows[i], 22), controlX - labelX - 8, 22), w);
    place(m_ActionModePopUp, QRectF(controlX, top(rows[0] - 1, 24), controlWidth, 24), w);
    place(m_DestinationType, QRectF(controlX, top(rows[1] - 1, 24), controlWidth, 24), w);
    place(m_PortField, QRectF(controlX, top(rows[2], 22), 96, 22), w);
    place(m_PortErrorRing, QRectF(controlX - 2, top(rows[2] - 2, 26), 100, 26), w);
    // While hidden, the area's computed y is 202 - 160 - 80 = -38, outside the sheet, which does
    // not matter as it isn't drawn. When shown it is 290 - 160 - 80 = 50, 8 points above the
    // buttons, which end at 42.
    m_AddressFieldScrollView->setHidden(!m_AddressAreaShown);
    place(m_AddressFieldScrollView, QRectF(kMargin, top(160, m_AddressesFieldSize.height()),
                                           m_AddressesFieldSize.width(), m_AddressesFieldSize.height()), w);
    // The buttons are given directly from the bottom, so they keep their 14-point distance
    // whichever height is used.
    place(m_CancelButton, QRectF(w - kMargin - 96 - 12 - 96, 14, 96, 28), w);
    place(m_AddButton, QRectF(w - kMargin - 96, 14, 96, 28), w);
    m_Content->setFrameSize(QSizeF(w, height));
    m_SheetWindow->setContentSize(QSizeF(w, height));
}

// Records the state and locks the text, nothing more. Visibility and height follow in
// _updateWindow, so call that afterwards. _resetErrors also reads the flag to choose the border,
// so set it before validating.
void UXFirewallAddRuleSheetController::showAddressArea(bool shown)
{
    m_AddressAreaShown = shown;
    addressesField()->setReadOnly(!shown);
}

void UXFirewallAddRuleSheetController::beginSheetForWindow(UXBaseWindow *window, const QString &applicationName,
                                                           const QString &applicationPath,
                                                           const UXFirewallRulePtr &rule, ProcessingBlock block)
{
    Q_ASSERT_X(window, "UXFirewallAddRuleSheetController::beginSheetForWindow", "no window");
    if (!window)
        return;
    // An open session is ended before any field is reset. Its code is not 1, so the earlier
    // caller's block makes no rules from it.
    if (m_Session.isOpen())
        endSheet(-1001);

    // Everything of an earlier sheet goes.
    const QSignalBlocker blocker(addressesField());
    m_ApplicationDropView->setEnabled(true);
    m_ApplicationDropView->setTitle(UX::localizedString("Add application"));
    m_ApplicationDropView->setImage(QImage());
    m_DisclosureButton->setEnabled(true);
    m_DisclosureButton->setHidden(false);
    m_DisclosureButton->setState(0);
    m_PortField->setStringValue(QString());
    m_PortField->setPlaceholderString(UX::localizedString("All"));
    addressesField()->setPlainText(QString());
    // Hides the area until a rule with a host, or the user's choice of destination, brings it
    // back.
    showAddressArea(false);
    m_AddressFieldScrollView->hideBorder();
    m_DestinationType->selectItemWithTag(UXFirewallDestinationAny);
    m_ActionModePopUp->selectItemWithTag(rule ? int(rule->action() == UXFirewallRuleActionAllow) : 0);
    m_CancelButton->setEnabled(true);
    // A new rule starts with Add off; _valuesChanged turns it on once a change makes the input
    // acceptable.
    m_AddButton->setEnabled(false);
    // Shown as the rules table shows it; the path itself is kept.
    m_ApplicationPath =
        applicationPath.isEmpty() ? nullptr : UXFRApplicationPath::displayApplicationWithPath(applicationPath);
    // Kept exactly as passed in. _prepareRulesAndExecute prefers it to the path of
    // m_ApplicationPath, so the block gets the caller's own path back even where another
    // application is displayed for it.
    m_GivenExecutablePath = applicationPath;
    m_RuleTitle->setTitle(UX::localizedString("New Rule"));
    m_Editing = static_cast<bool>(rule);

    if (m_ApplicationPath) {
        // An application given by the caller is fixed for this sheet: neither the well nor the
        // menu can change it.
        m_ApplicationDropView->setEnabled(false);
        m_DisclosureButton->setEnabled(false);
        m_ApplicationDropView->setImage(m_ApplicationPath->applicationImage(QSizeF(kDropSide, kDropSide)));
        if (m_ApplicationPath->isGlobalApplication()) {
            if (rule) {
                m_RuleTitle->setTitle(UX::localizedString("Edit Rule"));
                m_ApplicationDropView->setImage(UX::imageNamed(QStringLiteral("firewall_any_application_colored_icon")));
            }
        } else {
            m_RuleTitle->setTitle(rule ? UX::localizedString("Edit Rule: %@", UX::isolatedName(applicationName))
                                       : UX::localizedString("New Rule: %@", UX::isolatedName(applicationName)));
        }
        m_ApplicationDropView->setTitle(QString());
    }
    // Any port shows as the empty field.
    if (rule && !rule->isAnyPort())
        m_PortField->setStringValue(QString::number(rule->port()));

    if (rule) {
        if (rule->host() && !rule->host()->isEmpty())
            addressesField()->setPlainText(*rule->host());
        // An existing rule can be saved without a change. No validation has run yet at this point;
        // addButtonPressed does one before the sheet ends.
        m_AddButton->setEnabled(true);
        m_AddButton->setTitle(UX::localizedString("Save"));
        m_DisclosureButton->setHidden(true);
        // The destination kind is worked out from the host: a match with the host name expression
        // selects host names, anything else IP addresses. The dereference relies on a rule that is
        // not for any host having a host value.
        int destination = UXFirewallDestinationAny;
        if (!rule->isAnyHost())
            destination = UXFirewallRule::FQDNRegexp().match(*rule->host()).hasMatch() ? UXFirewallDestinationHostNames
                                                                                        : UXFirewallDestinationAddresses;
        m_DestinationType->selectItemWithTag(destination);
        if (!rule->isAnyHost()) {
            showAddressArea(true);
            m_AddressFieldScrollView->showBorder();
        }
    } else {
        m_AddButton->setTitle(UX::localizedString("Create"));
    }

    // Errors are cleared rather than computed, so the sheet opens without marks. The layout comes
    // next, so the window has its final size before the session begins.
    _resetErrors();
    _updateWindow();

    m_Session.begin(window, m_SheetWindow, KR::whileAlive(this, [block = std::move(block)](
            UXFirewallAddRuleSheetController *self, long returnCode) {
        // 1 is the code from addButtonPressed. Cancel passes 0 and a restart -1001, and for these
        // the block is never called.
        if (returnCode == 1)
            self->_prepareRulesAndExecute(block);
    }));
}

void UXFirewallAddRuleSheetController::endSheet(long returnCode)
{
    m_Session.end(returnCode);
}

void UXFirewallAddRuleSheetController::sheetDidEnd()
{
    // The menu may still be open when the sheet ends. Hiding it then emits aboutToHide, which lets
    // menuDidClose set the disclosure button back.
    if (m_DisclosureButtonMenu)
        m_DisclosureButtonMenu->hide();
}

void UXFirewallAddRuleSheetController::cancelButtonPressed()
{
    endSheet(0);
}

void UXFirewallAddRuleSheetController::addButtonPressed()
{
    if (!m_AddButton->isEnabled())
        return;
    // Taking the focus away ends any editing still under way. The values are then validated again
    // and the button tested a second time, because this last check may turn it off, and then the
    // sheet has to stay open.
    m_PortField->lineEdit()->clearFocus();
    addressesField()->clearFocus();
    _valuesChanged();
    if (!m_AddButton->isEnabled())
        return;
    endSheet(1);
}

void UXFirewallAddRuleSheetController::disclosureButtonPressed()
{
    // A press that switches the button back to 0 opens nothing.
    if (m_DisclosureButton->state() == 0)
        return;
    // The menu's top-left corner at the button's bottom-left corner.
    const QPointF corner = m_DisclosureButton->convertPointToGlobal(QPointF(0, 0));
    // popup() returns at once, so the button's state can't be reset here; menuDidClose does it
    // when the menu hides.
    m_DisclosureButtonMenu->popup(corner.toPoint());
}

void UXFirewallAddRuleSheetController::menuDidClose()
{
    m_DisclosureButton->setState(0);
}

void UXFirewallAddRuleSheetController::_allApplicationsMenuItemSelected()
{
    m_DisclosureButton->setState(0);
    // No path stands for all applications until the sheet is accepted, when
    // _prepareRulesAndExecute puts the global application in its place. Until then
    // hasSpecificApplication() is false, so validate asks for a port or a destination.
    m_ApplicationPath.reset();
    m_GivenExecutablePath.clear();
    showNoApplication();
    m_AddButton->setTitle(UX::localizedString("Create"));
    _valuesChanged();
}

void UXFirewallAddRuleSheetController::showNoApplication()
{
    m_ApplicationDropView->setTitle(UX::localizedString("Add application"));
    m_ApplicationDropView->setImage(QImage());
    m_RuleTitle->setTitle(UX::localizedString("New Rule"));
}

void UXFirewallAddRuleSheetController::_browseMenuItemSelected()
{
    m_DisclosureButton->setState(0);
    m_ApplicationDropView->performClick();
}

void UXFirewallAddRuleSheetController::dropView(UXDropView &, const QString &path)
{
    // An earlier given path would otherwise win over the new choice in _prepareRulesAndExecute.
    m_GivenExecutablePath.clear();
    // The program it is (links resolved), or nothing: what is no program is
    // refused and the well shows no application.
    m_ApplicationPath = UXFRApplicationPath::createForChosenProgram(path);
    if (!m_ApplicationPath) {
        KR_LOG_INFO(QStringLiteral("Add rule: %1 is no program").arg(path));
        showNoApplication();
        _valuesChanged();
        return;
    }
    // The rule is the program's (its path is all the list keeps): it is
    // named as the rules table names that program, whatever entry led to it.
    const UXFRApplicationPathPtr shown = UXFRApplicationPath::displayApplicationWithPath(m_ApplicationPath->executablePath());
    const UXFRApplicationPath &named = shown ? *shown : *m_ApplicationPath;
    m_ApplicationDropView->setTitle(QString());
    m_ApplicationDropView->setImage(named.applicationImage(QSizeF(kDropSide, kDropSide)));
    m_RuleTitle->setTitle(UX::localizedString("New Rule: %@", UX::isolatedName(named.applicationName())));
    _valuesChanged();
}

void UXFirewallAddRuleSheetController::destinationTypeSelected()
{
    // The address text is left alone when the user goes to "Any destination". validate and
    // rulesForInput ignore it there, and it is back when an address destination is chosen again.
    const bool shown = destinationType() != UXFirewallDestinationAny;
    if (shown)
        m_AddressFieldScrollView->showBorder();
    else
        m_AddressFieldScrollView->hideBorder();
    showAddressArea(shown);
    _updateWindow();
    _valuesChanged();
}

void UXFirewallAddRuleSheetController::textFieldDidChanged(UXTextField &)
{
    _valuesChanged();
}

void UXFirewallAddRuleSheetController::textFieldDidEndEditing(UXTextField &)
{
    _valuesChanged();
}

qint64 UXFirewallAddRuleSheetController::port() const
{
    bool ok = false;
    const qint64 value = m_PortField->stringValue().trimmed().toLongLong(&ok);
    // An empty field gives 0, which the port > 0 tests in validate and errorMarks take as no port
    // given.
    return ok ? value : 0;
}

int UXFirewallAddRuleSheetController::destinationType() const
{
    return m_DestinationType->selectedTag();
}

unsigned UXFirewallAddRuleSheetController::action() const
{
    // Whatever is not the Allow tag counts as Block, so an unexpected selection can't turn into an
    // allowing rule.
    return m_ActionModePopUp->selectedTag() == int(UXFirewallRuleActionAllow) ? UXFirewallRuleActionAllow
                                                                             : UXFirewallRuleActionBlock;
}

QString UXFirewallAddRuleSheetController::addressText() const
{
    return addressesField()->toPlainText();
}

bool UXFirewallAddRuleSheetController::hasSpecificApplication() const
{
    // The global application does not count: a rule for all applications still needs a port or a
    // destination to narrow it.
    return m_ApplicationPath && !m_ApplicationPath->isGlobalApplication();
}

// Works only on its arguments and touches no view. Input is accepted when at least one of port,
// specific application or valid addresses narrows the rule, and nothing entered is out of range or
// malformed.
UXFirewallAddRuleSheetController::Validation UXFirewallAddRuleSheetController::validate(qint64 port,
                                                                                      int destinationType,
                                                                                      bool specificApplication,
                                                                                      const QString &text)
{
    Validation result;
    // Fills in the shared result for a refusal. The ranges are the entries to underline;
    // noAddresses says that an address was expected and none was found.
    const auto refuse = [&](QList<UXRange> ranges, bool noAddresses) {
        result.addEnabled = false;
        result.showErrors = true;
        result.invalidRanges = std::move(ranges);
        result.noAddresses = noAddresses;
        return result;
    };
    // Tested first, so with a port too large the addresses are not examined and no ranges are
    // reported.
    if (port > kMaximumPort)
        return refuse({}, false);
    if (destinationType == UXFirewallDestinationHostNames || destinationType == UXFirewallDestinationAddresses) {
        if (text.isEmpty()) {
            // Empty text is acceptable beside a port or a program: host names with no text and
            // port 443 gives one rule without a host. Text holding only separators does not pass
            // this way and is refused below, even with a port.
            if (port > 0 || specificApplication) {
                result.addEnabled = true;
                return result;
            }
            return refuse({}, true);
        }
        const auto addresses = extractAddresses(text);
        if (!addresses || addresses->isEmpty())
            return refuse({}, true);
        QList<UXRange> invalid;
        // Goes through all the entries instead of stopping at the first bad one, so every invalid
        // entry is underlined together. One bad entry is enough to refuse the whole list.
        for (const auto &entry : *addresses) {
            bool valid = false;
            if (destinationType == UXFirewallDestinationHostNames)
                valid = UXFirewallRule::FQDNRegexp().match(entry.address).hasMatch();
            else
                valid = entry.address.size() <= kMaximumAddressLength &&
                        (UXFirewallRule::IPv4Regexp().match(entry.address).hasMatch() ||
                         UXFirewallRule::IPv6Regexp().match(entry.address).hasMatch());
            if (!valid)
                invalid << entry.range;
        }
        if (!invalid.isEmpty())
            return refuse(invalid, false);
        result.addEnabled = true;
        return result;
    }
    if (specificApplication || port > 0) {
        result.addEnabled = true;
        return result;
    }
    // Any destination, no port and no specific application would leave a rule with nothing to
    // limit it.
    return refuse({}, false);
}

// Translates a refusal into what to draw, again without touching a view. It takes the same inputs
// as validate because the result alone doesn't say which field is lacking.
UXFirewallAddRuleSheetController::ErrorMarks UXFirewallAddRuleSheetController::errorMarks(
    const Validation &validation, qint64 port, int destinationType, bool specificApplication, const QString &text)
{
    ErrorMarks marks;
    if (!validation.showErrors)
        return marks;
    const QString needPort = UX::localizedString("Specify the port number or choose the app");
    marks.underlines = validation.invalidRanges;
    // A port past the last one is marked whatever the destination.
    if (port > kMaximumPort)
        marks.portErrorBorder = true;
    if (destinationType == UXFirewallDestinationHostNames || destinationType == UXFirewallDestinationAddresses) {
        if (validation.noAddresses || text.isEmpty()) {
            marks.addressErrorBorder = true;
            marks.addressToolTip = destinationType == UXFirewallDestinationAddresses
                                       ? UX::localizedString("Specify an IP address")
                                       : UX::localizedString("Specify an FQDN");
        }
        // With a port or a program present the port's tool tip stays empty. The port border keeps
        // what the range test above decided, so port 70000 is still ringed.
        if (port > 0 || specificApplication)
            return marks;
        marks.portErrorBorder = true;
        marks.portToolTip = needPort;
        return marks;
    }
    // For any destination: port 0 with no program gets both border and tool tip, while port 70000
    // with a program gets the border alone.
    if (port < 1 || port > kMaximumPort)
        marks.portErrorBorder = true;
    if (!(port > 0 && specificApplication))
        marks.portToolTip = needPort;
    return marks;
}

void UXFirewallAddRuleSheetController::_valuesChanged()
{
    // Must run before the new marks are drawn, since _showErrorForInvalidValues only adds borders
    // and tool tips and would leave outdated ones in place.
    _resetErrors();
    const Validation validation = validate(port(), destinationType(), hasSpecificApplication(), addressText());
    m_AddButton->setEnabled(validation.addEnabled);
    if (validation.showErrors)
        _showErrorForInvalidValues(validation.invalidRanges, validation.noAddresses);
}

void UXFirewallAddRuleSheetController::_showErrorForInvalidValues(const QList<UXRange> &ranges, bool noAddresses)
{
    // Only the fields errorMarks reads are filled in; the others are read from the views, which
    // have not changed since validate saw them.
    Validation validation;
    validation.showErrors = true;
    validation.invalidRanges = ranges;
    validation.noAddresses = noAddresses;
    m_Marks = errorMarks(validation, port(), destinationType(), hasSpecificApplication(), addressText());

    // The thick underline (2 points) in red.
    m_AddressFieldScrollView->setErrorUnderlines(m_Marks.underlines, kErrorColor);
    // Replaces the normal border, which _resetErrors has just restored; the two are not shown
    // together.
    if (m_Marks.addressErrorBorder)
        m_AddressFieldScrollView->showErrorBorder();
    if (!m_Marks.addressToolTip.isEmpty())
        _drawErrorTooltip(m_Marks.addressToolTip, m_AddressFieldScrollView);
    m_PortErrorRing->setHidden(!m_Marks.portErrorBorder);
    if (!m_Marks.portToolTip.isEmpty())
        _drawErrorTooltip(m_Marks.portToolTip, m_PortField);
    m_Content->setNeedsDisplay();
}

void UXFirewallAddRuleSheetController::_drawErrorTooltip(const QString &text, QWidget *view)
{
    view->setToolTip(text);
}

void UXFirewallAddRuleSheetController::_resetErrors()
{
    m_Marks = ErrorMarks();
    m_AddressFieldScrollView->setErrorUnderlines({}, kErrorColor);
    m_PortErrorRing->setHidden(true);
    m_PortField->setToolTip(QString());
    // With the area shown, showBorder() both removes the error border and brings back the normal
    // one. With it hidden only the error border is removed, so the normal border stays off as
    // destinationTypeSelected left it.
    if (m_AddressAreaShown)
        m_AddressFieldScrollView->showBorder();
    else
        m_AddressFieldScrollView->hideErrorBorder();
    m_AddressFieldScrollView->setToolTip(QString());
    m_Content->setNeedsDisplay();
}

// Makes one rule per distinct address, all with the same port and action, or a single rule without
// a host when there are no addresses to use. With host names, "a, b a" and port 443 gives two
// rules, one for a and one for b.
std::vector<UXFirewallRulePtr> UXFirewallAddRuleSheetController::rulesForInput(qint64 port, int destinationType,
                                                                              unsigned action, const QString &text)
{
    std::vector<UXFirewallRulePtr> rules;
    const bool withAddresses =
        (destinationType == UXFirewallDestinationHostNames || destinationType == UXFirewallDestinationAddresses) &&
        !text.isEmpty();
    if (withAddresses) {
        if (const auto addresses = extractAddresses(text)) {
            for (const auto &entry : *addresses) {
                // An entry for which create() gives no rule is left out, so the list can be
                // shorter than the entries or even empty.
                if (auto rule = UXFirewallRule::create(entry.address, port, action))
                    rules.push_back(rule);
            }
        }
    } else if (auto rule = UXFirewallRule::create(std::nullopt, port, action)) {
        rules.push_back(rule);
    }
    return rules;
}

void UXFirewallAddRuleSheetController::_prepareRulesAndExecute(const ProcessingBlock &block)
{
    const std::vector<UXFirewallRulePtr> rules = rulesForInput(port(), destinationType(), action(), addressText());
    // Fills in for "All applications" and for a sheet accepted with no program chosen. It also
    // makes the dereference for the path below valid.
    if (!m_ApplicationPath)
        m_ApplicationPath = UXFRApplicationPath::globalApplication();
    const QString path =
        m_GivenExecutablePath.isEmpty() ? m_ApplicationPath->executablePath() : m_GivenExecutablePath;
    // The block is optional. When present it is called even with an empty rule list, so it has to
    // cope with one.
    if (block)
        block(path, rules);
}
