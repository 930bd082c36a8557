// The threat-action editor's own action codes and their translation to and
// from an action set (KRActionSet), in which one choice for infections
// (cure, else quarantine; cure, else delete) covers the infection's action
// and the incurable action.
//
//   unsigned code = UX::threatActionForThreatType(set, 1);   // 1: cure, else quarantine
//   UX::setThreatAction(set, UXThreatActionCodeDelete, 3);   // adware: delete
//
// Pure functions.
#pragma once

#include "KR/scan/KRAction.h"

#include <QList>
#include <QString>

enum UXThreatActionCode : unsigned {
    UXThreatActionCodeNone = 0,
    UXThreatActionCodeCureOrQuarantine = 1,
    UXThreatActionCodeCureOrDelete = 2,
    UXThreatActionCodeQuarantine = 4,
    UXThreatActionCodeIgnore = 8,
    UXThreatActionCodeDelete = 16,
    UXThreatActionCodeRestore = 32,
    UXThreatActionCodeNeutralize = 64,
};

namespace UX {

// The code the set's action for the type reads as.
unsigned threatActionForThreatType(const KRActionSet &set, unsigned threatType);
// Writes the code for the type (for infections also the incurable action);
// a code a type cannot take leaves that type as it is.
void setThreatAction(KRActionSet &set, unsigned code, unsigned threatType);
// The codes the editor offers for a type, in menu order, and their OR.
QList<unsigned> offeredThreatActions(unsigned threatType);
unsigned allowedThreatActions(unsigned threatType);
// The localised menu title of a code; the row label of a type ("" for
// other types).
QString threatActionTitle(unsigned code);
QString threatTypeLabel(unsigned threatType);

} // namespace UX
