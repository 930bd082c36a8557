// The firewall's rules as the firewall page reads and writes them: the
// allow and deny lists of the settings model (application 103) turned into
// rulesets and back.
//
//   QList<UXFirewallRulesetPtr> rulesets = UX::firewallRulesets(*config);
//   rulesets.front()->addRule(rule);
//   UX::setFirewallRulesets(*config, rulesets);     // one set-configuration
//
// Writing goes through UXFirewallRuleset::listsForRulesets over the lists
// the configuration holds at that moment (nothing it cannot show is lost),
// then sends both lists in one configuration; a send that fails is undone
// in the proxy as a whole (UXConfigPro). Main thread.
#pragma once

#include "UX/shared/UXFirewallRuleset.h"

#include <QList>

class UXConfigPro;

namespace UX {

// The rulesets of the configuration's lists, "All Applications" first.
QList<UXFirewallRulesetPtr> firewallRulesets(const UXConfigPro &config);
// Writes the rulesets (in table order) into both lists and sends them once.
void setFirewallRulesets(UXConfigPro &config, const QList<UXFirewallRulesetPtr> &rulesets);

} // namespace UX
