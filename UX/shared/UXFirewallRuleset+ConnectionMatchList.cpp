// UXFirewallRuleset: reading and writing the firewall's allow and deny lists.
#include "UX/shared/UXFirewallRuleset.h"

#include "schema/connection_match.pb.h"
#include "schema/list.pb.h"

#include <QHash>

#include <algorithm>

#include <unordered_map>

namespace {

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

// The rules of the items read, made in blocks that they share (one
// allocation for many rules), one rule for equal items: a rule never
// changes, and many programs carry the same rules. Hosts are shared too.
class RuleMaker
{
public:
    explicit RuleMaker(std::size_t expected) : m_BlockSize(std::clamp<std::size_t>(expected, 1, kBlockSize)) {}

    // Whether a rule can hold the item (UXFirewallRule::_create).
    static bool canHold(const vk::ConnectionMatch &item)
    {
        return !item.has_port() || item.port() <= kMaximumRulePort;
    }

    // The number of the rule of an item that a rule can hold.
    int indexOf(const vk::ConnectionMatch &item, unsigned action)
    {
        const Key key{action, item.has_port() ? int(item.port()) : 0, item.has_address(),
                      item.has_address() ? QByteArrayView(item.address().data(), qsizetype(item.address().size()))
                                         : QByteArrayView()};
        auto found = m_Indexes.constFind(key);
        if (found == m_Indexes.constEnd()) {
            m_Made.push_back(
                make(key.hasHost ? std::optional<QString>(hostOf(item.address())) : std::nullopt, key.port, action));
            found = m_Indexes.insert(key, int(m_Made.size()) - 1);
        }
        return *found;
    }
    const UXFirewallRulePtr &rule(int index) const { return m_Made[std::size_t(index)]; }

private:
    static constexpr std::size_t kBlockSize = 256;
    static constexpr quint32 kMaximumRulePort = 65535;

    struct Key
    {
        unsigned action = 0;
        int port = 0;
        bool hasHost = false;
        QByteArrayView host;
        bool operator==(const Key &other) const
        {
            return action == other.action && port == other.port && hasHost == other.hasHost && host == other.host;
        }
        friend size_t qHash(const Key &key, size_t seed = 0) noexcept
        {
            return qHashMulti(seed, key.action, key.port, key.hasHost, key.host);
        }
    };

    const QString &hostOf(const std::string &address)
    {
        QString &host = m_Hosts[QByteArrayView(address.data(), qsizetype(address.size()))];
        if (host.isNull())
            host = QString::fromStdString(address);
        return host;
    }

    UXFirewallRulePtr make(const std::optional<QString> &host, int port, unsigned action)
    {
        if (!m_Block || m_Block->size() == m_Block->capacity()) {
            m_Block = std::make_shared<std::vector<UXFirewallRule>>();
            m_Block->reserve(m_BlockSize);
        }
        // Never past the block's room: the rules stay where they are made.
        m_Block->emplace_back(host, port, action);
        return UXFirewallRulePtr(m_Block, &m_Block->back());
    }

    std::size_t m_BlockSize;
    std::shared_ptr<std::vector<UXFirewallRule>> m_Block;
    QHash<Key, int> m_Indexes;
    std::vector<UXFirewallRulePtr> m_Made;
    QHash<QByteArrayView, QString> m_Hosts;
};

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
    RuleMaker rules(std::size_t(current->item_size()));
    // The ruleset key of an item: its executable path, or "All
    // Applications" for an item without one; the items of one program
    // usually follow each other, so its key is made once for them.
    const std::string *lastPath = nullptr;
    QString key;
    for (const vk::ConnectionMatch &item : current->item()) {
        // An item no rule can show is never the user's to remove.
        if (!RuleMaker::canHold(item)) {
            *result.add_item() = item;
            continue;
        }
        if (!item.has_exe_path() || item.exe_path().empty()) {
            key = UXFirewallGlobalApplicationPath;
            lastPath = nullptr;
        } else if (!lastPath || *lastPath != item.exe_path()) {
            key = QString::fromStdString(item.exe_path());
            lastPath = &item.exe_path();
        }
        if (written.cover(key, *rules.rule(rules.indexOf(item, action))))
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
    const vk::ConnectionMatchList *lists[2] = {allow, deny};
    const unsigned actions[2] = {UXFirewallRuleActionAllow, UXFirewallRuleActionBlock};
    std::size_t total = 0;
    for (const vk::ConnectionMatchList *list : lists)
        total += list ? std::size_t(list->item_size()) : 0;

    // One pass over the items: the ruleset of each, by the path as the list
    // holds it (no text made per item; the items of one program usually
    // follow each other), and its rule, equal items sharing one.
    constexpr int kGlobal = 0;
    const QByteArray marker = UXFirewallGlobalApplicationPath.toUtf8();
    QHash<QByteArrayView, int> byPath;
    std::vector<const std::string *> paths{nullptr}; // by ruleset; the global one has none
    std::vector<std::size_t> counts{0};
    struct Entry
    {
        int ruleset;
        int rule;
    };
    std::vector<Entry> entries;
    entries.reserve(total);
    RuleMaker rules(total);
    const std::string *lastPath = nullptr;
    int last = kGlobal;
    for (int l = 0; l < 2; ++l) {
        if (!lists[l])
            continue;
        for (const vk::ConnectionMatch &item : lists[l]->item()) {
            if (!RuleMaker::canHold(item))
                continue;
            int slot = kGlobal;
            if (item.has_exe_path() && !item.exe_path().empty()) {
                const std::string &path = item.exe_path();
                if (lastPath && *lastPath == path) {
                    slot = last;
                } else {
                    const QByteArrayView key(path.data(), qsizetype(path.size()));
                    auto found = byPath.constFind(key);
                    if (found == byPath.constEnd()) {
                        // The marker path itself: the same ruleset as no path.
                        const int made = key == QByteArrayView(marker) ? kGlobal : int(paths.size());
                        if (made != kGlobal) {
                            paths.push_back(&path);
                            counts.push_back(0);
                        }
                        found = byPath.insert(key, made);
                    }
                    slot = *found;
                    lastPath = &path;
                    last = slot;
                }
            }
            ++counts[std::size_t(slot)];
            entries.push_back({slot, rules.indexOf(item, actions[l])});
        }
    }

    // Then the rulesets, "All Applications" first, each with room for its
    // rules, and their rules in list order.
    std::vector<UXFirewallRulesetPtr> made(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (counts[i] == 0)
            continue;
        made[i] = create(i == std::size_t(kGlobal) ? UXFirewallGlobalApplicationPath
                                                   : QString::fromStdString(*paths[i]));
        made[i]->m_Rules.reserve(counts[i]);
    }
    for (const Entry &entry : entries)
        made[std::size_t(entry.ruleset)]->addRule(rules.rule(entry.rule));

    QList<UXFirewallRulesetPtr> rulesets;
    rulesets.reserve(qsizetype(made.size()));
    for (UXFirewallRulesetPtr &ruleset : made) {
        if (ruleset)
            rulesets.append(std::move(ruleset));
    }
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
