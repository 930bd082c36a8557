/*
 * Converts between the configuration's allow and deny lists and the rulesets shown to the user, in
 * both directions.
 */
#include "UX/shared/UXConfigPro+FirewallRules.h"

#include "UX/settings/UXConfigPro.h"
#include "schema/connection_match.pb.h"
#include "schema/list.pb.h"

namespace UX {

QList<UXFirewallRulesetPtr> firewallRulesets(const UXConfigPro &config)
{
    const UXConfigPro::FirewallLists lists = config.firewallLists();
    return UXFirewallRuleset::itemsWithAllowList(lists.allow, lists.deny);
}

void setFirewallRulesets(UXConfigPro &config, const QList<UXFirewallRulesetPtr> &rulesets)
{
    const UXConfigPro::FirewallLists current = config.firewallLists();
    // Made whole before the send changes what current points to.
    const UXFirewallLists lists = UXFirewallRuleset::listsForRulesets(rulesets, current.allow, current.deny);
    // Both lists go in one call so that a rule moved from one to the other is not sent half done.
    config.setAllowList(*lists.allow, *lists.deny);
}

} // namespace UX
