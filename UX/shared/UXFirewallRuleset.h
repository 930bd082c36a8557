// UXFirewallRuleset: the ordered rules of one program (or of "All
// Applications"), and the translation between rulesets and the firewall's
// allow and deny lists.
//
//   auto rulesets = UXFirewallRuleset::itemsWithAllowList(allow.get(), deny.get()); // "All Applications" first
//   rulesets[0]->addRule(UXFirewallRule::create(std::nullopt, 22, UXFirewallRuleActionBlock));
//   UXFirewallLists lists = UXFirewallRuleset::listsForRulesets(rulesets, allow.get(), deny.get());
//
// A ruleset is keyed by the executable path its list items carry
// (applicationPath), exactly as read: the items of a program are written
// back under that path whatever it resolves to now. Resolution is for the
// name and icon only (UXFRApplicationPath::displayApplicationWithPath,
// kept per path), and it runs on first use of either, never while reading.
// "All Applications" stands for the items without a path.
//
// The rules never hold two equal rules (UXFirewallRule::isEqual); a rule
// added again is dropped. Reading makes one rule object for equal items, in
// blocks of rules that share one allocation (rules never change): the same
// rule of many programs is one rule, its text made once. Every call is O(1) apart from the index and
// countering searches, which walk the rules (and the search for an equal
// rule while a ruleset holds fewer than 16, which walks them too).
//
// listsForRulesets() writes losslessly: every item of the current lists
// that still stands for a rule of its program, and every item that no rule
// can show (a port above 65535), is written again as it was, byte for
// byte, in its place; items of removed rules go; items of new rules are
// appended in ruleset order. Writing what was read gives the lists back
// unchanged.
//
// Main thread.
#pragma once

#include "KR/core/KRIndexSet.h"
#include "UX/shared/UXFRApplicationPath.h"
#include "UX/shared/UXFirewallRule.h"

#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

namespace vk {
class ConnectionMatchList;
}

class UXFirewallRuleset;
using UXFirewallRulesetPtr = std::shared_ptr<UXFirewallRuleset>;

// The firewall's two lists, as written (both always present).
struct UXFirewallLists
{
    std::shared_ptr<vk::ConnectionMatchList> deny;
    std::shared_ptr<vk::ConnectionMatchList> allow;
};

class UXFirewallRuleset
{
public:
    // initWithApplicationPath: no rules; an empty path is "All Applications".
    explicit UXFirewallRuleset(const QString &applicationPath);
    static UXFirewallRulesetPtr create(const QString &applicationPath);
    // The same path and the same rules in the same order.
    UXFirewallRulesetPtr copy() const;

    // The executable path the rules are written under;
    // UXFirewallGlobalApplicationPath for "All Applications".
    const QString &applicationPath() const { return m_ApplicationPath; }
    bool isGlobalRuleset() const { return m_ApplicationPath == UXFirewallGlobalApplicationPath; }
    // The program as shown (resolved on first use, kept per path).
    const UXFRApplicationPathPtr &application() const;
    QString applicationName() const;
    // At a size in points; the table shows 16 × 16. Kept per path and size.
    QImage applicationIcon(const QSizeF &size = QSizeF(16, 16)) const;

    const std::vector<UXFirewallRulePtr> &firewallRules() const { return m_Rules; }
    qsizetype numberOfRules() const { return qsizetype(m_Rules.size()); }

    // Appends the rule unless an equal one is present; whether it was added.
    bool addRule(const UXFirewallRulePtr &rule);
    void removeRuleAtIndex(qsizetype index);
    void removeRulesAtIndexes(const KRIndexSet &indexes);
    // Removes the rule equal to the given one, if any.
    void removeRule(const UXFirewallRule &rule);
    // Null past the end.
    UXFirewallRulePtr ruleAtIndex(qsizetype index) const;
    UXFirewallRulePtr operator[](qsizetype index) const { return ruleAtIndex(index); }
    // KRNotFound when absent.
    qsizetype indexOfRule(const UXFirewallRule &rule) const;
    bool containsRule(const UXFirewallRule &rule) const;
    // setRule:atIndex: replaces the rule at the index (appends at the end);
    // does nothing when an equal rule stands at another index.
    void setRule(const UXFirewallRulePtr &rule, qsizetype index);
    // The index of the first rule that the given rule counters
    // (UXFirewallRule::counters), or KRNotFound (also for null).
    qsizetype indexOfRuleCounteredToRule(const UXFirewallRule *rule) const;

    // The same application path.
    bool isEqual(const UXFirewallRuleset &other) const { return m_ApplicationPath == other.m_ApplicationPath; }

    // The rules as new list items (no executable path for "All
    // Applications", no port for any port); nothing when there are no rules.
    std::optional<UXFirewallLists> denyAndAllowLists() const;

    // Reads the lists (either may be null): one ruleset per executable path,
    // "All Applications" first, then the others in the order they first
    // appear; in each, the allow rules in list order, then the block rules.
    // Items whose port no rule can hold are left out (see above).
    static QList<UXFirewallRulesetPtr> itemsWithAllowList(const vk::ConnectionMatchList *allow,
                                                          const vk::ConnectionMatchList *deny);
    // The lists to write for the rulesets over the current lists (either
    // may be null), as described above. Each list keeps the current list's
    // own content other than its items.
    static UXFirewallLists listsForRulesets(const QList<UXFirewallRulesetPtr> &rulesets,
                                            const vk::ConnectionMatchList *allow, const vk::ConnectionMatchList *deny);
    // Whether two tables hold the same rules per application path, in any
    // order; rulesets without rules do not count.
    static bool haveSameRules(const QList<UXFirewallRulesetPtr> &lhs, const QList<UXFirewallRulesetPtr> &rhs);

    QVariantMap properties() const;
    QString description() const;

private:
    struct RuleHash
    {
        std::size_t operator()(const UXFirewallRule *rule) const { return rule->hash(); }
    };
    struct RuleEqual
    {
        bool operator()(const UXFirewallRule *a, const UXFirewallRule *b) const { return a->isEqual(*b); }
    };

    // A ruleset of a few rules is searched in order; from kIndexedFrom
    // rules on, equal rules are found through a set.
    static constexpr std::size_t kIndexedFrom = 16;
    bool indexContains(const UXFirewallRule &rule) const;

    QString m_ApplicationPath;
    mutable UXFRApplicationPathPtr m_Application;
    std::vector<UXFirewallRulePtr> m_Rules;
    bool m_Indexed = false;
    std::unordered_set<const UXFirewallRule *, RuleHash, RuleEqual> m_Index;
};
