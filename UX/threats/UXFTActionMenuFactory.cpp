/*
 * Turns sets of threat records into action menus and carries out the action picked. The factory
 * keeps the window, registry and configuration, and makes a new holder for each request, with the
 * action set as configured at that moment. The holder builds the menu or acts directly; either way
 * it checks what the threats allow, asks the user before a delete or restore, and then hands the
 * whole set to the registry. Holders must live in a shared pointer, because menus and pending
 * questions take shared references that outlast the factory call.
 */
#include "UX/threats/UXFTActionMenuFactory.h"

#include "base/KRWhileAlive.h"
#include "UX/settings/UXConfig.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/buttons/NSAlert+VLK.h"
#include "UX/toolkit/NSMenu+UX.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "UX/toolkit/UXOpenPanel.h"

#include <QAction>
#include <QDir>
#include <QMenu>

// Compares the value whole, not bit by bit, so it names one action at a time; a value without a
// case gives an empty string.
QString UXLocalizedAction(unsigned action)
{
    switch (action) {
    case KRActionIgnore:
        return UX::localizedString(QStringLiteral("Ignore"));
    case KRActionCure:
        return UX::localizedString(QStringLiteral("Cure"));
    case KRActionQuarantine:
        return UX::localizedString(QStringLiteral("Move to quarantine"));
    case KRActionDelete:
        return UX::localizedString(QStringLiteral("Delete"));
    case KRActionRestore:
        return UX::localizedString(QStringLiteral("Restore"));
    case KRActionNeutralize:
        return UX::localizedString(QStringLiteral("Neutralize"));
    default:
        return QString();
    }
}

namespace {

// The empty string for a value without a case matters: localizedAction takes it as "nothing under
// way" and looks further.
QString localizedCurrentAction(unsigned action)
{
    switch (action) {
    case KRActionIgnore:
        return UX::localizedString(QStringLiteral("Ignoring\u2026"));
    case KRActionCure:
        return UX::localizedString(QStringLiteral("Curing\u2026"));
    case KRActionQuarantine:
        return UX::localizedString(QStringLiteral("Moving to quarantine\u2026"));
    case KRActionDelete:
        return UX::localizedString(QStringLiteral("Deleting\u2026"));
    case KRActionRestore:
        return UX::localizedString(QStringLiteral("Restoring\u2026"));
    case KRActionNeutralize:
        return UX::localizedString(QStringLiteral("Neutralizing\u2026"));
    default:
        return QString();
    }
}

QString localizedLastAction(unsigned action)
{
    switch (action) {
    case KRActionIgnore:
        return UX::localizedString(QStringLiteral("Ignored"));
    case KRActionCure:
        return UX::localizedString(QStringLiteral("Cured"));
    case KRActionQuarantine:
        return UX::localizedString(QStringLiteral("Moved to quarantine"));
    case KRActionDelete:
        return UX::localizedString(QStringLiteral("Deleted"));
    case KRActionRestore:
        return UX::localizedString(QStringLiteral("Restored"));
    case KRActionNeutralize:
        return UX::localizedString(QStringLiteral("Neutralized"));
    default:
        return QString();
    }
}

// Falls back to the built-in default set both when there is no configuration and when its scan
// settings hold no action set.
KRActionSet configuredActionSet(const std::shared_ptr<UXConfig> &config)
{
    if (config) {
        const KRScanSettings settings = config->scanSettings();
        if (settings.actionSet())
            return *settings.actionSet();
    }
    return KRActionSet::defaultActionSet();
}

// The sheet of a confirmation: on the window, or as a modal run without one.
// Only the dangerous (alternate) button confirms; Escape and closing cancel.
void confirm(UXBaseWindow *window, const std::shared_ptr<UXAlert> &alert, std::function<void()> confirmed)
{
    // Cancelling reports the code of the first button, which askDelete and askRestore both title
    // "Cancel", so the handler below sees a code other than the alternate one and does nothing.
    alert->setCancelReturnCode(UXAlertDefaultReturn);
    auto done = [confirmed = std::move(confirmed)](long code) {
        if (code == UXAlertAlternateReturn)
            confirmed();
    };
    if (window)
        alert->beginSheetForWindow(window, std::move(done));
    else
        UXAlertRunModalAndNotify(alert, std::move(done));
}

} // namespace

// --- UXFTActionMenuFactory -------------------------------------------------------------

UXFTActionMenuFactory::UXFTActionMenuFactory(UXBaseWindow *window, KRFileThreatRegistry::Ptr registry,
                                             std::shared_ptr<UXConfig> config)
    : m_Window(window)
    , m_Registry(std::move(registry))
    , m_Config(std::move(config))
{
}

UXFTActionMenuFactory::~UXFTActionMenuFactory() = default;

// Read from the configuration on every call, whereas a holder keeps the set it was made with, so a
// menu already built goes on using the earlier one.
KRActionSet UXFTActionMenuFactory::actionSet() const
{
    return configuredActionSet(m_Config);
}

// Tries three wordings in order: the action under way, the last one done, the default one. An
// error rules out the second, as the last action can't be shown as done: a threat last cured
// without error reads "Cured", but with an error and Cure as its default it reads "Cure".
QString UXFTActionMenuFactory::localizedAction(const KRFileThreat &threat) const
{
    QString word = localizedCurrentAction(threat.currentAction());
    if (word.isEmpty() && !threat.error())
        word = localizedLastAction(threat.lastAction());
    if (word.isEmpty())
        word = UXLocalizedAction(defaultAction(threat));
    return word;
}

unsigned UXFTActionMenuFactory::defaultAction(const KRFileThreat &threat) const
{
    return threat.defaultAction(actionSet());
}

std::shared_ptr<UXFTActionMenuHolder> UXFTActionMenuFactory::holderForThreats(const KRFileThreatSet &threats) const
{
    return std::make_shared<UXFTActionMenuHolder>(threats, m_Window, m_Registry, actionSet());
}

// The holder made here is a temporary; it lives on because groupMenu makes the menu its owner. The
// menu is created without a parent, so the caller has to see to its deletion.
QMenu *UXFTActionMenuFactory::actionMenuForFileThreat(const KRFileThreatPtr &threat)
{
    return holderForThreats({threat})->menu();
}

QMenu *UXFTActionMenuFactory::actionMenuForFileThreatWithoutIgnoreAction(const KRFileThreatPtr &threat)
{
    return holderForThreats({threat})->menuWithoutIgnoreAction();
}

QMenu *UXFTActionMenuFactory::groupActionMenuForFileThreats(const KRFileThreatSet &threats)
{
    return holderForThreats(threats)->groupMenu();
}

// No menu keeps this holder alive. Actions without a question finish within the call, and remove,
// restore and restoreAs capture a shared reference for the time the question is open.
void UXFTActionMenuFactory::performAction(unsigned action, const KRFileThreatSet &threats)
{
    holderForThreats(threats)->performAction(action);
}

void UXFTActionMenuFactory::performAction(unsigned action, const KRFileThreatPtr &threat)
{
    performAction(action, KRFileThreatSet{threat});
}

void UXFTActionMenuFactory::performDefaultActionToFileThreat(const KRFileThreatPtr &threat)
{
    holderForThreats({threat})->performDefaultAction();
}

void UXFTActionMenuFactory::performRestoreAsActionToFileThreats(const KRFileThreatSet &threats)
{
    holderForThreats(threats)->restoreAs();
}

// --- UXFTActionMenuHolder --------------------------------------------------------------

UXFTActionMenuHolder::UXFTActionMenuHolder(KRFileThreatSet threats, UXBaseWindow *window,
                                           KRFileThreatRegistry::Ptr registry, KRActionSet actionSet)
    : m_Threats(std::move(threats))
    , m_Window(window)
    , m_Registry(std::move(registry))
    , m_ActionSet(std::move(actionSet))
{
}

// Intersects the masks of the threats that can still take an action: with 0111 and 0101 the result
// is 0101. Null, finished and busy threats are skipped and don't narrow it, though perform still
// passes the whole set on.
unsigned UXFTActionMenuHolder::allowedActions() const
{
    unsigned mask = 0xffffffffu;
    bool allFinal = true;
    for (const KRFileThreatPtr &threat : m_Threats) {
        // A threat with an action under way takes no other until it ends.
        if (!threat || threat->isInFinalState() || threat->currentAction() != 0)
            continue;
        allFinal = false;
        mask &= threat->allowedActions();
        if (mask == 0)
            break;
    }
    // When every threat was skipped, or the set is empty, the mask still has all its bits set;
    // returning it would enable every action, so the answer is 0.
    return allFinal ? 0 : mask;
}

// One threat speaks for all, so a set should lie either wholly in quarantine or wholly outside it.
// An empty set or a null first entry counts as outside.
bool UXFTActionMenuHolder::isQuarantine() const
{
    return !m_Threats.isEmpty() && *m_Threats.begin() && (*m_Threats.begin())->inQuarantine();
}

// Takes the default of the set's first threat alone; the others may have a different one. Gives 0
// for an empty set or a null first entry, which performAction turns into no action.
unsigned UXFTActionMenuHolder::anyDefaultAction() const
{
    if (m_Threats.isEmpty() || !*m_Threats.begin())
        return 0;
    return (*m_Threats.begin())->defaultAction(m_ActionSet);
}

void UXFTActionMenuHolder::addAction(unsigned action, unsigned allowed, QMenu &menu)
{
    QAction *item = UX::addItemWithTitle(menu, UXLocalizedAction(action), &menu, KR::whileAlive(this, [action](
            const auto &self) {
        self->performAction(action);
    }));
    // The action number stored here is how menu() and menuWithoutIgnoreAction() find the item
    // again, whatever the language of its title.
    item->setData(action);
    item->setEnabled((allowed & action) == action);
}

// The full menu, with actions that are not allowed shown disabled; menu() starts from it and hides
// items. The enabled states are those of the moment it is built.
QMenu *UXFTActionMenuHolder::groupMenu()
{
    auto *menu = new QMenu;
    // The menu has to hold the holder: the factory's own reference ends when its call returns, and
    // the items' handlers act only while the holder is alive.
    UX::setOwner(*menu, shared_from_this());
    const unsigned allowed = allowedActions();
    if (isQuarantine()) {
        addAction(KRActionDelete, allowed, *menu);
        menu->addSeparator();
        addAction(KRActionRestore, allowed, *menu);
        QAction *restoreAs = UX::addItemWithTitle(*menu, UX::localizedString(QStringLiteral("Restore to\u2026")), menu,
                                                  KR::whileAlive(this, &UXFTActionMenuHolder::restoreAs));
        // Has the same number as the plain Restore item, so menu() treats the two alike and hides
        // both when Restore is the default action.
        restoreAs->setData(unsigned(KRActionRestore));
        restoreAs->setEnabled((allowed & KRActionRestore) == KRActionRestore);
    } else {
        addAction(KRActionCure, allowed, *menu);
        addAction(KRActionIgnore, allowed, *menu);
        addAction(KRActionQuarantine, allowed, *menu);
        menu->addSeparator();
        addAction(KRActionDelete, allowed, *menu);
    }
    return menu;
}

// The short menu: what is neither allowed nor the default action's own item is hidden, not
// removed. With Cure, Ignore and Delete allowed and Cure the default, Ignore and Delete stay
// visible.
QMenu *UXFTActionMenuHolder::menu()
{
    QMenu *menu = groupMenu();
    UX::setAllSeparatorItemsHidden(*menu, true);
    UX::setAllDisabledItemsHidden(*menu, true);
    const unsigned defaultAction = anyDefaultAction();
    for (QAction *item : menu->actions()) {
        if (!item->isSeparator() && item->data().toUInt() == defaultAction)
            item->setVisible(false);
    }
    return menu;
}

QMenu *UXFTActionMenuHolder::menuWithoutIgnoreAction()
{
    QMenu *menu = this->menu();
    for (QAction *item : menu->actions()) {
        if (!item->isSeparator() && item->data().toUInt() == KRActionIgnore)
            item->setVisible(false);
    }
    return menu;
}

// The one place where actions reach the registry; without a registry it does nothing and reports
// nothing. Only restoreAs supplies a path.
void UXFTActionMenuHolder::perform(unsigned action, const std::optional<QString> &restorePath)
{
    if (m_Registry)
        m_Registry->performAction(action, m_ActionSet, restorePath, m_Threats);
}

// Checks the allowed actions again, as do the methods below, because a threat may have finished or
// become busy since the menu was built, and because performAction can be called without a menu.
void UXFTActionMenuHolder::cure()
{
    if (allowedActions() & KRActionCure)
        perform(KRActionCure);
}

void UXFTActionMenuHolder::ignore()
{
    if (allowedActions() & KRActionIgnore)
        perform(KRActionIgnore);
}

void UXFTActionMenuHolder::quarantine()
{
    if (allowedActions() & KRActionQuarantine)
        perform(KRActionQuarantine);
}

void UXFTActionMenuHolder::remove()
{
    if (!(allowedActions() & KRActionDelete))
        return;
    // The answer may come after this call has returned and the menu is gone; the captured
    // reference keeps the holder and its threats until then.
    const auto self = shared_from_this();
    askDelete([self] { self->perform(KRActionDelete); });
}

void UXFTActionMenuHolder::restore()
{
    if (!(allowedActions() & KRActionRestore))
        return;
    const auto self = shared_from_this();
    askRestore([self] { self->perform(KRActionRestore); });
}

// Asks twice, first for confirmation and then for a folder, and cancelling either one leaves the
// threats as they are. The inner handler captures its own reference, since the folder panel can
// outlast the first question.
void UXFTActionMenuHolder::restoreAs()
{
    if (!(allowedActions() & KRActionRestore))
        return;
    const auto self = shared_from_this();
    askRestore([self] {
        self->askRestorePath([self](const QString &path) { self->perform(KRActionRestore, path); });
    });
}

// Sends each action through the method that checks it, so that Delete and Restore can't skip their
// question. Values without a case are ignored.
void UXFTActionMenuHolder::performAction(unsigned action)
{
    switch (action) {
    case KRActionIgnore:
        ignore();
        break;
    case KRActionCure:
        cure();
        break;
    case KRActionQuarantine:
        quarantine();
        break;
    case KRActionDelete:
        remove();
        break;
    case KRActionRestore:
        restore();
        break;
    // Neutralize is in none of the menus and has no method of its own, so its check is made here;
    // it is reached by a direct call or as the default action.
    case KRActionNeutralize:
        if (allowedActions() & KRActionNeutralize)
            perform(KRActionNeutralize);
        break;
    default:
        break;
    }
}

void UXFTActionMenuHolder::performDefaultAction()
{
    performAction(anyDefaultAction());
}

void UXFTActionMenuHolder::askDelete(std::function<void()> confirmed)
{
    const bool several = m_Threats.size() > 1;
    QString message;
    // The message stays an untranslated key here and is looked up once, when the alert is made.
    if (isQuarantine())
        message = several ? QStringLiteral(UX_LOCALIZED_KEY("Are you sure you want to delete the selected threats from quarantine?"))
                          : QStringLiteral(UX_LOCALIZED_KEY("Are you sure you want to delete the selected threat from quarantine?"));
    else
        message = several ? QStringLiteral(UX_LOCALIZED_KEY("Are you sure you want to delete the selected threats?"))
                          : QStringLiteral(UX_LOCALIZED_KEY("Are you sure you want to delete the selected threat?"));
    // Button order matters: "Cancel" goes first as the default button and the deleting one second
    // as the alternate, whose code is the only one confirm acts on. Swapped, "Cancel" would
    // delete.
    const auto alert = UXAlert::stylizedAlertWithMessageText(
        UX::localizedString(message), UX::localizedString(QStringLiteral("Cancel")),
        UX::localizedString(several ? QStringLiteral("Delete Threats") : QStringLiteral("Delete Threat")), QString(),
        UX::localizedString(QStringLiteral("This action cannot be undone.")));
    confirm(m_Window, alert, std::move(confirmed));
}

// Same button order as in askDelete, with "Cancel" as the default. Used by both restore() and
// restoreAs(), which differ in what they do once confirmed.
void UXFTActionMenuHolder::askRestore(std::function<void()> confirmed)
{
    const bool several = m_Threats.size() > 1;
    const auto alert = UXAlert::stylizedAlertWithMessageText(
        UX::localizedString(several ? QStringLiteral("Are you sure you want to restore the selected threats from quarantine?")
                                    : QStringLiteral("Are you sure you want to restore the selected threat from quarantine?")),
        UX::localizedString(QStringLiteral("Cancel")), UX::localizedString(QStringLiteral("Restore from Quarantine")),
        QString(), UX::localizedString(QStringLiteral("It can harm your Mac.")));
    confirm(m_Window, alert, std::move(confirmed));
}

// The path handed on is a folder, since files can't be chosen, and the panel starts in the home
// folder.
void UXFTActionMenuHolder::askRestorePath(std::function<void(const QString &path)> chosen)
{
    UXOpenPanel::Options options;
    options.canChooseFiles = false;
    options.canChooseDirectories = true;
    options.allowsMultipleSelection = false;
    options.directory = QDir::homePath();
    UXOpenPanel::run(options, [chosen = std::move(chosen)](const QStringList &paths) {
        // An empty list means no folder was chosen; the handler is then not called, and the
        // restore ends there.
        if (!paths.isEmpty())
            chosen(paths.first());
    });
}
