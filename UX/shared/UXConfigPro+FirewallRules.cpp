#include "UX/shared/UXConfigPro+FirewallRules.h"

#include "UX/settings/UXConfigPro.h"
#include "schema/connection_match.pb.h"
#include "schema/list.pb.h"

namespace UX {

QList<UXFirewallRulesetPtr> firewallRulesets(const UXConfigPro &config)
{
    const auto allow = config.allowList();
    const auto deny = config.denyList();
    return UXFirewallRuleset::itemsWithAllowList(allow.get(), deny.get());
}

void setFirewallRulesets(UXConfigPro &config, const QList<UXFirewallRulesetPtr> &rulesets)
{
    const auto allow = config.allowList();
    const auto deny = config.denyList();
    const UXFirewallLists lists = UXFirewallRuleset::listsForRulesets(rulesets, allow.get(), deny.get());
    config.setAllowList(*lists.allow, *lists.deny);
}

} // namespace UX
