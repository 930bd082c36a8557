/*
 * Builds two settings pages around the same action-set editor and writes each edit straight to the
 * config. The helpers at the top place the editor, work out the page height and resize the page
 * when the editor expands, so both pages share one layout. Data flows from the config into the
 * controls in reset(), and back through the control targets, which read the stored settings,
 * change them and store the whole object again. The advanced sheet hands its result to a callback
 * that stores settings and time-out together. loadContent() has to run before a reset() that finds
 * a config, since reset() fills the controls made there.
 */
#include "UX/preferences/pages/UXScannerPreferencesPageController.h"

#include "base/KRWhileAlive.h"
#include "UX/preferences/UXPreferencesControls.h"
#include "UX/preferences/UXPreferencesPageFactory.h"
#include "UX/settings/UXConfigPro.h"
#include "UX/text/UXLocalizedString.h"

UX_PREFERENCES_PAGE(UXScannerPreferencesPageIdentifier, UXScannerPreferencesPageController)
UX_PREFERENCES_PAGE(UXSentraGuardPreferencesPageIdentifier, UXSentraGuardPreferencesPageController)

namespace {

// Used twice, and both uses must agree: makeEditor() leaves this gap above the editor and
// pageHeight() reserves it.
constexpr double kEditorTop = 20;
// On the scanner page the check box sits 30 under the editor and the button 40 lower, so the
// button's bottom edge is 70 down and 26 of the 96 remain as a gap above the bottom bar.
constexpr double kBelowEditor = 96; // the check box and the advanced button

// The editor over the page's width, its top kEditorTop below the page's top.
UXActionSetView *makeEditor(UXView &view)
{
    const double width = UXPreferencesPageWidth - 2 * UXPreferencesPageControllerPro::kMargin;
    // The height of 100 is provisional: the editor has to exist before it can report its collapsed
    // height, and the real frame is set from that.
    auto *editor = new UXActionSetView(QRectF(UXPreferencesPageControllerPro::kMargin, 0, width, 100));
    const double h = editor->minHeightForExpanded(false);
    editor->setFrame(QRectF(UXPreferencesPageControllerPro::kMargin, view.frame().height() - kEditorTop - h, width, h));
    // Here y counts upwards from the bottom. The margin below the editor gives way when the page
    // grows, so the distance to the top edge stays.
    editor->setAutoresizingMask(UXViewMinYMargin);
    view.addSubview(editor);
    return editor;
}

double pageHeight()
{
    // Measured on a throwaway editor: it depends on the fonts.
    UXActionSetView editor(QRectF(0, 0, 400, 100));
    return UXPreferencesPageControllerPro::kBottomBarHeight + kEditorTop + editor.minHeightForExpanded(false) +
           kBelowEditor;
}

// The height set is absolute, worked out from the collapsed height, so repeated calls don't add
// up. With a collapsed height of 300 and a delta of 80, expanding sets 380 before the change and
// 380 again after it; collapsing does nothing before the change and sets 300 after it.
void growForExpansion(UXPreferencesPageControllerPro &page, double collapsedHeight, UXActionSetView &view,
                      double delta, bool willChange)
{
    // Grow before the rows appear (a click shows the new state already in
    // the will-change call), shrink after they are gone.
    const bool expanded = view.expandableBox()->isExpanded();
    if (willChange && !expanded)
        return;
    page.setContentHeight(collapsedHeight + (expanded ? delta : 0));
}

// With no stored set the default one stands in. Showing and editing both go through here, so a
// first edit starts from the rows the user was looking at and stores a full set.
KRActionSet storedActionSet(const KRScanSettings &settings)
{
    return settings.actionSet().value_or(KRActionSet::defaultActionSet());
}

} // namespace

// ---- Scanner

UXScannerPreferencesPageController::UXScannerPreferencesPageController(const UXPreferencesServices &services)
    : UXPreferencesPageControllerPro(UXScannerPreferencesPageIdentifier, services)
{
    setTitle(UX::localizedString("Scanner"));
}

// Also serves as the collapsed height in the expansion callbacks. It is measured afresh on a
// separate editor, so it stays right while the page's own editor is expanded.
double UXScannerPreferencesPageController::initialContentHeight() const
{
    return pageHeight();
}

// Places the controls from the top down, each from the frame of the one above. A change to the
// offsets 30 and 40 here also needs kBelowEditor and the Sentra Guard page's height adjusted.
void UXScannerPreferencesPageController::loadContent(UXView &view)
{
    auto *editor = makeEditor(view);
    editor->setTarget(this, &UXScannerPreferencesPageController::actionSetChanged);
    editor->setDelegate(this);
    // A QPointer, so it is null before this point and turns null again when the editor is
    // destroyed; waitingForSendsChanged() relies on that.
    m_ActionSetView = editor;
    // Lined up with the editor's pop-ups.
    const double x = editor->frame().x() + editor->popUpButtonOffset();
    const double y = editor->frame().y() - 30;
    auto *autoActions = UX::makePreferencesCheckBox(QRectF(x, y, UXPreferencesPageWidth - x - kMargin, 20),
                                                    UX::localizedString("Apply actions automatically"));
    autoActions->setTarget(this, &UXScannerPreferencesPageController::autoActionsChecked);
    autoActions->setAutoresizingMask(UXViewMinYMargin);
    view.addSubview(autoActions);
    m_AutoActionsCheckbox = autoActions;
    auto *advanced = new UXPushButton(QRectF(x, y - 40, 140, 28));
    advanced->setTitle(UX::localizedString("Advanced…"));
    advanced->setTarget(this, &UXScannerPreferencesPageController::showAdvancedPreferences);
    advanced->setAutoresizingMask(UXViewMinYMargin);
    view.addSubview(advanced);
    m_AdvancedButton = advanced;
}

// Without a config the controls keep what they show.
void UXScannerPreferencesPageController::reset()
{
    UXPreferencesPageControllerPro::reset();
    if (!config())
        return;
    m_AutoActionsCheckbox->setBoolValue(config()->scanAutoActions());
    m_ActionSetView->setActionSet(storedActionSet(config()->scanSettings()));
    // Called directly to put the present waiting state on the freshly filled controls, without
    // waiting for the next change of it.
    waitingForSendsChanged(isWaitingForSends());
}

void UXScannerPreferencesPageController::waitingForSendsChanged(bool waiting)
{
    // Can be called before loadContent(). The editor stands for all three controls, which are made
    // together.
    if (!m_ActionSetView)
        return;
    m_AutoActionsCheckbox->setEnabled(!waiting);
    m_ActionSetView->setEnabled(!waiting);
    m_AdvancedButton->setEnabled(!waiting);
}

void UXScannerPreferencesPageController::actionSetChanged()
{
    if (!config())
        return;
    // The settings object also carries what this editor doesn't show, so it is read, changed in
    // its action set and written back whole.
    KRScanSettings settings = config()->scanSettings();
    KRActionSet set = storedActionSet(settings);
    m_ActionSetView->applyEditTo(set);
    settings.setActionSet(set);
    config()->setScanSettings(settings);
}

void UXScannerPreferencesPageController::autoActionsChecked()
{
    if (config())
        config()->setScanAutoActions(m_AutoActionsCheckbox->boolValue());
}

void UXScannerPreferencesPageController::showAdvancedPreferences()
{
    // The view is asked for only once it is loaded; a page without a window has nothing to attach
    // the sheet to.
    UXBaseWindow *window = isViewLoaded() ? UXBaseWindow::windowOf(view()) : nullptr;
    if (!window || !config())
        return;
    m_SheetController.setConfig(config());
    m_SheetController.setScannerSettings(config()->scanSettings(), config()->scanSettingsTimeout());
    m_SheetController.beginSheetForWindow(window, KR::whileAlive(this, [](
            const auto &self, const std::optional<KRScanSettings> &settings, double timeout) {
        // Empty settings mean there is nothing to store. The config is checked again because the
        // check made before the sheet opened doesn't cover the time of this callback.
        if (!settings || !self->config())
            return;
        self->config()->setScanSettings(*settings);
        self->config()->setScanSettingsTimeout(timeout);
    }));
}

// Asks for both heights explicitly, so the result is the same whether the editor is open or
// closed: 260 expanded and 180 collapsed give 80. Needs the loaded editor.
double UXScannerPreferencesPageController::heightDelta() const
{
    return m_ActionSetView->minHeightForExpanded(true) - m_ActionSetView->minHeightForExpanded(false);
}

void UXScannerPreferencesPageController::actionSetViewWillChangeExpanded(UXActionSetView &view)
{
    growForExpansion(*this, initialContentHeight(), view, heightDelta(), true);
}

void UXScannerPreferencesPageController::actionSetViewDidChangeExpanded(UXActionSetView &view)
{
    growForExpansion(*this, initialContentHeight(), view, heightDelta(), false);
}

// ---- Sentra Guard

UXSentraGuardPreferencesPageController::UXSentraGuardPreferencesPageController(const UXPreferencesServices &services)
    : UXProtectedPreferencesPageController(UXSentraGuardPreferencesPageIdentifier, services)
{
    setTitle(UX::localizedString("Sentra Guard"));
}

double UXSentraGuardPreferencesPageController::initialContentHeight() const
{
    // There is no check box here, so the 30 it takes on the scanner page is left out. The button
    // ends 40 under the editor, and 66 - 40 leaves the same gap of 26.
    return pageHeight() - 30;
}

void UXSentraGuardPreferencesPageController::loadContent(UXView &view)
{
    auto *editor = makeEditor(view);
    editor->setTarget(this, &UXSentraGuardPreferencesPageController::actionSetChanged);
    editor->setDelegate(this);
    m_ActionSetView = editor;
    const double x = editor->frame().x() + editor->popUpButtonOffset();
    auto *advanced = new UXPushButton(QRectF(x, editor->frame().y() - 40, 140, 28));
    advanced->setTitle(UX::localizedString("Advanced…"));
    advanced->setTarget(this, &UXSentraGuardPreferencesPageController::showAdvancedPreferences);
    advanced->setAutoresizingMask(UXViewMinYMargin);
    view.addSubview(advanced);
    m_AdvancedButton = advanced;
}

void UXSentraGuardPreferencesPageController::setLocked(bool locked)
{
    // Compares the editor's real state as well as the flag: setLocked(false) on a page already
    // marked unlocked still goes through if the editor is disabled. Before loadContent() the call
    // changes nothing, the flag included.
    if (!m_ActionSetView || (locked == m_IsLocked && m_ActionSetView->isEnabled() == !locked))
        return;
    m_IsLocked = locked;
    m_ActionSetView->setEnabled(!locked);
    m_AdvancedButton->setEnabled(!locked);
}

void UXSentraGuardPreferencesPageController::reset()
{
    UXProtectedPreferencesPageController::reset();
    if (!config())
        return;
    m_ActionSetView->setActionSet(storedActionSet(config()->sentraGuardSettings()));
    // A locked page is left as setLocked() set it, so a reset can't enable its controls.
    if (!m_IsLocked) {
        m_ActionSetView->setEnabled(true);
        m_AdvancedButton->setEnabled(true);
    }
}

// Works as on the scanner page, but on the guard's settings, and extends the configuration right
// once the edit is stored.
void UXSentraGuardPreferencesPageController::actionSetChanged()
{
    if (!config())
        return;
    KRScanSettings settings = config()->sentraGuardSettings();
    KRActionSet set = storedActionSet(settings);
    m_ActionSetView->applyEditTo(set);
    settings.setActionSet(set);
    config()->setSentraGuardSettings(settings);
    extendPermissions();
}

void UXSentraGuardPreferencesPageController::showAdvancedPreferences()
{
    UXBaseWindow *window = pageWindow();
    if (!window || !config())
        return;
    m_SheetController.setScannerSettings(config()->sentraGuardSettings(), config()->sentraGuardScanTimeout());
    m_SheetController.beginSheetForWindow(window, KR::whileAlive(this, [](
            const auto &self, const std::optional<KRScanSettings> &settings, double timeout) {
        if (!settings || !self->config())
            return;
        self->config()->setSentraGuardSettings(*settings);
        self->config()->setSentraGuardScanTimeout(timeout);
    }));
    // Stands outside the callback, so it also runs when the sheet brings back no settings.
    extendPermissions();
}

double UXSentraGuardPreferencesPageController::heightDelta() const
{
    return m_ActionSetView->minHeightForExpanded(true) - m_ActionSetView->minHeightForExpanded(false);
}

void UXSentraGuardPreferencesPageController::actionSetViewWillChangeExpanded(UXActionSetView &view)
{
    growForExpansion(*this, initialContentHeight(), view, heightDelta(), true);
}

void UXSentraGuardPreferencesPageController::actionSetViewDidChangeExpanded(UXActionSetView &view)
{
    growForExpansion(*this, initialContentHeight(), view, heightDelta(), false);
}
