// UXFirewallRuleset: reading and writing the firewall's allow and deny lists.
#include "UX/shared/UXFirewallRuleset.h"

#include "schema/connection_match.pb.h"
#include "schema/list.pb.h"

#include <QHash>

#include <unordered_map>

namespace {

// The ruleset key of an item: its executable path, or "All Applications"
// for an item without one.
QString keyOfItem(const vk::ConnectionMatch &item)
{
    if (!item.has_exe_path() || item.exe_path().empty())
        return UXFirewallGlobalApplicationPath;
    return QString::fromStdString(item.exe_path());
}

// The rule an item stands for; null when no rule can hold it.
UXFirewallRulePtr ruleOfItem(const vk::ConnectionMatch &item, unsigned action)
{
    const std::optional<QString> host =
        item.has_address() ? std::optional<QString>(QString::fromStdString(item.address())) : std::nullopt;
    return UXFirewallRule::_create(host, item.has_port() ? qint64(item.port()) : 0, action);
}

vk::ConnectionMatch itemOfRule(const UXFirewallRule &rule, const QString &applicationPath, bool global)
{
    vk::ConnectionMatch item;
    if (!global)
        item.set_exe_path(applicationPath.toStdString());
    if (rule.host())
        item.set_address(rule.host()->toStdString());
    if (rule.port() > 0)
        item.set_port(quint32(rule.port()));
    return item;
}

struct RuleHash
{
    std::size_t operator()(const UXFirewallRule *rule) const { return rule->hash(); }
};
struct RuleEqual
{
    bool operator()(const UXFirewallRule *a, const UXFirewallRule *b) const { return a->isEqual(*b); }
};

// The rules of the rulesets being written, by application path, with a
// mark for each rule that an item of the current lists already stands for.
class WrittenRules
{
public:
    explicit WrittenRules(const QList<UXFirewallRulesetPtr> &rulesets) : m_Rulesets(rulesets)
    {
        for (qsizetype r = 0; r < rulesets.size(); ++r) {
            const UXFirewallRulesetPtr &ruleset = rulesets.at(r);
            if (!ruleset)
                continue;
            Rules &rules = m_ByPath[ruleset->applicationPath()];
            const auto &list = ruleset->firewallRules();
            for (qsizetype i = 0; i < qsizetype(list.size()); ++i)
                rules.emplace(list[std::size_t(i)].get(), Position{r, i});
        }
        m_Covered.resize(std::size_t(rulesets.size()));
        for (qsizetype r = 0; r < rulesets.size(); ++r) {
            if (rulesets.at(r))
                m_Covered[std::size_t(r)].assign(rulesets.at(r)->firewallRules().size(), false);
        }
    }

    // Whether the item stands for a rule being written; marks that rule.
    bool cover(const QString &path, const UXFirewallRule &rule)
    {
        const auto rules = m_ByPath.constFind(path);
        if (rules == m_ByPath.constEnd())
            return false;
        const auto found = rules->find(&rule);
        if (found == rules->end())
            return false;
        m_Covered[std::size_t(found->second.ruleset)][std::size_t(found->second.rule)] = true;
        return true;
    }

    // The rules no item stands for, in ruleset order.
    template <class Block>
    void forEachUncovered(Block &&block) const
    {
        for (qsizetype r = 0; r < m_Rulesets.size(); ++r) {
            const UXFirewallRulesetPtr &ruleset = m_Rulesets.at(r);
            if (!ruleset)
                continue;
            const auto &rules = ruleset->firewallRules();
            for (std::size_t i = 0; i < rules.size(); ++i) {
                if (!m_Covered[std::size_t(r)][i])
                    block(*ruleset, *rules[i]);
            }
        }
    }

private:
    struct Position
    {
        qsizetype ruleset = 0;
        qsizetype rule = 0;
    };
    // A path met twice keeps the first ruleset's position for a rule.
    using Rules = std::unordered_map<const UXFirewallRule *, Position, RuleHash, RuleEqual>;

    const QList<UXFirewallRulesetPtr> &m_Rulesets;
    QHash<QString, Rules> m_ByPath;
    std::vector<std::vector<bool>> m_Covered;
};

// The items of one current list that stay, in their order.
void keepItems(const vk::ConnectionMatchList *current, unsigned action, WrittenRules &written,
               vk::ConnectionMatchList &result)
{
    if (!current)
        return;
    for (const vk::ConnectionMatch &item : current->item()) {
        const UXFirewallRulePtr rule = ruleOfItem(item, action);
        // An item no rule can show is never the user's to remove.
        if (!rule || written.cover(keyOfItem(item), *rule))
            *result.add_item() = item;
    }
}

} // namespace

std::optional<UXFirewallLists> UXFirewallRuleset::denyAndAllowLists() const
{
    if (m_Rules.empty())
        return std::nullopt;
    UXFirewallLists lists{std::make_shared<vk::ConnectionMatchList>(), std::make_shared<vk::ConnectionMatchList>()};
    for (const UXFirewallRulePtr &rule : m_Rules) {
        vk::ConnectionMatchList &list = rule->action() == UXFirewallRuleActionAllow ? *lists.allow : *lists.deny;
        *list.add_item() = itemOfRule(*rule, m_ApplicationPath, isGlobalRuleset());
    }
    return lists;
}

QList<UXFirewallRulesetPtr> UXFirewallRuleset::itemsWithAllowList(const vk::ConnectionMatchList *allow,
                                                                  const vk::ConnectionMatchList *deny)
{
    QList<UXFirewallRulesetPtr> rulesets;
    // By the path as the list holds it (no text made per item); the items
    // of one program usually follow each other.
    std::unordered_map<std::string, UXFirewallRuleset *> byPath;
    // Rules of the same host share its text.
    std::unordered_map<std::string, QString> hosts;
    const auto ruleOf = [&](const vk::ConnectionMatch &item, unsigned action) {
        if (!item.has_address())
            return UXFirewallRule::_create(std::nullopt, item.has_port() ? qint64(item.port()) : 0, action);
        QString &host = hosts[item.address()];
        if (host.isNull())
            host = QString::fromStdString(item.address());
        return UXFirewallRule::_create(host, item.has_port() ? qint64(item.port()) : 0, action);
    };
    UXFirewallRulesetPtr global;
    const std::string *lastPath = nullptr;
    UXFirewallRuleset *last = nullptr;
    const auto read = [&](const vk::ConnectionMatchList *list, unsigned action) {
        if (!list)
            return;
        for (const vk::ConnectionMatch &item : list->item()) {
            const UXFirewallRulePtr rule = ruleOf(item, action);
            if (!rule)
                continue;
            const bool hasPath = item.has_exe_path() && !item.exe_path().empty();
            UXFirewallRuleset *ruleset = nullptr;
            if (!hasPath) {
                if (!global)
                    global = create(UXFirewallGlobalApplicationPath);
                ruleset = global.get();
            } else if (last && lastPath && *lastPath == item.exe_path()) {
                ruleset = last;
            } else {
                UXFirewallRuleset *&found = byPath[item.exe_path()];
                if (!found) {
                    UXFirewallRulesetPtr made = create(keyOfItem(item));
                    if (made->isGlobalRuleset()) {
                        // The marker path itself: the same ruleset as no path.
                        if (!global)
                            global = made;
                        found = global.get();
                    } else {
                        found = made.get();
                        rulesets.append(std::move(made));
                    }
                }
                ruleset = found;
                lastPath = &item.exe_path();
                last = ruleset;
            }
            ruleset->addRule(rule);
        }
    };
    read(allow, UXFirewallRuleActionAllow);
    read(deny, UXFirewallRuleActionBlock);
    if (global)
        rulesets.prepend(global);
    return rulesets;
}

UXFirewallLists UXFirewallRuleset::listsForRulesets(const QList<UXFirewallRulesetPtr> &rulesets,
                                                    const vk::ConnectionMatchList *allow,
                                                    const vk::ConnectionMatchList *deny)
{
    WrittenRules written(rulesets);
    UXFirewallLists lists{std::make_shared<vk::ConnectionMatchList>(), std::make_shared<vk::ConnectionMatchList>()};
    // Whatever else the lists carry stays.
    if (allow)
        lists.allow->CopyFrom(*allow);
    if (deny)
        lists.deny->CopyFrom(*deny);
    lists.allow->clear_item();
    lists.deny->clear_item();

    keepItems(allow, UXFirewallRuleActionAllow, written, *lists.allow);
    keepItems(deny, UXFirewallRuleActionBlock, written, *lists.deny);
    written.forEachUncovered([&](const UXFirewallRuleset &ruleset, const UXFirewallRule &rule) {
        vk::ConnectionMatchList &list = rule.action() == UXFirewallRuleActionAllow ? *lists.allow : *lists.deny;
        *list.add_item() = itemOfRule(rule, ruleset.applicationPath(), ruleset.isGlobalRuleset());
    });
    return lists;
}
