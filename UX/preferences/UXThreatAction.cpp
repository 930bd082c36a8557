/*
 * Translates between the single codes of a threat-action menu and the actions stored in a
 * KRActionSet. Reading folds an action, and for a cure also the incurable action, into one code;
 * writing unfolds it again, with infections (type 1) on a path of their own because they set two
 * actions at once. The remaining functions supply the menu's choices, their bit mask and the
 * texts. No state is kept between calls.
 */
#include "UX/preferences/UXThreatAction.h"

#include "UX/text/UXLocalizedString.h"

namespace UX {

unsigned threatActionForThreatType(const KRActionSet &set, unsigned threatType)
{
    switch (set.actionForThreatType(threatType)) {
    case KRActionNone:
        return UXThreatActionCodeNone;
    case KRActionIgnore:
        return UXThreatActionCodeIgnore;
    // Only Delete is told apart; any other incurable action, None included, reads as code 1.
    // Writing that code back for an infection then stores Quarantine as the incurable action, so a
    // read followed by a write can change the set.
    case KRActionCure:
        return set.actionForIncurableThreat() == KRActionDelete ? UXThreatActionCodeCureOrDelete
                                                                 : UXThreatActionCodeCureOrQuarantine;
    case KRActionQuarantine:
        return UXThreatActionCodeQuarantine;
    case KRActionDelete:
        return UXThreatActionCodeDelete;
    case KRActionRestore:
        return UXThreatActionCodeRestore;
    case KRActionNeutralize:
        return UXThreatActionCodeNeutralize;
    // An action without a code of its own reads as None.
    default:
        return UXThreatActionCodeNone;
    }
}

namespace {

void setInfectionAction(KRActionSet &set, unsigned code)
{
    // Both actions are written below whatever the code, so nothing of the earlier pair survives.
    // Going from code 2 (cure, else delete) to code 4 replaces Cure and Delete with Quarantine and
    // Quarantine.
    unsigned action = KRActionNone;
    unsigned incurable = KRActionNone;
    switch (code) {
    case UXThreatActionCodeCureOrQuarantine:
        action = KRActionCure;
        incurable = KRActionQuarantine;
        break;
    case UXThreatActionCodeCureOrDelete:
        action = KRActionCure;
        incurable = KRActionDelete;
        break;
    case UXThreatActionCodeQuarantine:
    // An infection is never stored as ignored: writing code 8 for type 1 stores Quarantine twice
    // and reads back as code 4.
    case UXThreatActionCodeIgnore: // not offered for infections
        action = incurable = KRActionQuarantine;
        break;
    case UXThreatActionCodeDelete:
        action = incurable = KRActionDelete;
        break;
    case UXThreatActionCodeRestore:
        action = incurable = KRActionRestore;
        break;
    case UXThreatActionCodeNeutralize:
        action = incurable = KRActionNeutralize;
        break;
    default:
        break;
    }
    set.setAction(action, 1);
    set.setActionForIncurableThreat(incurable);
}

} // namespace

void setThreatAction(KRActionSet &set, unsigned code, unsigned threatType)
{
    // Type 1 branches off first because its codes also decide the incurable action, which the
    // switch below never touches.
    if (threatType == 1) {
        setInfectionAction(set, code);
        return;
    }
    switch (code) {
    case UXThreatActionCodeNone:
        set.setAction(KRActionNone, threatType);
        break;
    case UXThreatActionCodeQuarantine:
        set.setAction(KRActionQuarantine, threatType);
        break;
    case UXThreatActionCodeIgnore:
        set.setAction(KRActionIgnore, threatType);
        break;
    case UXThreatActionCodeDelete:
        set.setAction(KRActionDelete, threatType);
        break;
    case UXThreatActionCodeRestore:
        set.setAction(KRActionRestore, threatType);
        break;
    case UXThreatActionCodeNeutralize:
        set.setAction(KRActionNeutralize, threatType);
        break;
    default:
        break; // 1 and 2 are for infections only
    }
}

QList<unsigned> offeredThreatActions(unsigned threatType)
{
    if (threatType == 1)
        return {UXThreatActionCodeCureOrQuarantine, UXThreatActionCodeCureOrDelete, UXThreatActionCodeQuarantine,
                UXThreatActionCodeDelete};
    // A set may hold None, Restore or Neutralize, which read as codes missing from both lists, so
    // a caller must expect a current code that has no menu entry.
    return {UXThreatActionCodeQuarantine, UXThreatActionCodeIgnore, UXThreatActionCodeDelete};
}

unsigned allowedThreatActions(unsigned threatType)
{
    unsigned mask = 0;
    // Each code is a separate bit, so OR loses nothing: type 1 gives 1 + 2 + 4 + 16 = 23, the
    // other types 4 + 8 + 16 = 28.
    for (unsigned code : offeredThreatActions(threatType))
        mask |= code;
    return mask;
}

QString threatActionTitle(unsigned code)
{
    switch (code) {
    case UXThreatActionCodeCureOrQuarantine:
        return localizedString("Cure, move to quarantine if incurable");
    case UXThreatActionCodeCureOrDelete:
        return localizedString("Cure, delete if incurable");
    case UXThreatActionCodeQuarantine:
        return localizedString("Move to quarantine");
    case UXThreatActionCodeIgnore:
        return localizedString("Ignore");
    case UXThreatActionCodeDelete:
        return localizedString("Delete");
    default:
        // None, Restore and Neutralize end here as well and have no title.
        return QString();
    }
}

QString threatTypeLabel(unsigned threatType)
{
    switch (threatType) {
    case 1:
        return localizedString("Infected:");
    case 2:
        return localizedString("Suspicious:");
    case 3:
        return localizedString("Adware:");
    case 4:
        return localizedString("Dialers:");
    case 5:
        return localizedString("Jokes:");
    case 6:
        return localizedString("Riskware:");
    case 7:
        return localizedString("Hacktools:");
    default:
        return QString();
    }
}

} // namespace UX
