/*
 * Holds one program's rules in order and without duplicates, and answers searches, edits and
 * comparisons on them. The vector gives the order; once it is long enough, a set of raw pointers
 * to the same rules also answers whether an equal rule is present. The vector owns the rules, the
 * set does not, so every edit has to change both, and a rule must leave the set before the vector
 * lets go of it. Adding goes through one duplicate check, which copying reuses.
 */
#include "UX/shared/UXFirewallRuleset.h"

#include "base/KRLog.h"

#include <QHash>

#include <algorithm>

UXFirewallRuleset::UXFirewallRuleset(const QString &applicationPath)
    : m_ApplicationPath(applicationPath.isEmpty() ? UXFirewallGlobalApplicationPath : applicationPath)
{
}

UXFirewallRulesetPtr UXFirewallRuleset::create(const QString &applicationPath)
{
    return std::make_shared<UXFirewallRuleset>(applicationPath);
}

UXFirewallRulesetPtr UXFirewallRuleset::copy() const
{
    auto ruleset = create(m_ApplicationPath);
    // May still be null, in which case the copy resolves its program itself on first use.
    ruleset->m_Application = m_Application;
    // Going through addRule() builds the copy's own set, with pointers to the copied rules and not
    // to this ruleset's.
    for (const UXFirewallRulePtr &rule : m_Rules)
        ruleset->addRule(rule->copy());
    return ruleset;
}

const UXFRApplicationPathPtr &UXFirewallRuleset::application() const
{
    if (!m_Application)
        m_Application = UXFRApplicationPath::displayApplicationWithPath(m_ApplicationPath);
    return m_Application;
}

QString UXFirewallRuleset::applicationName() const
{
    return application()->applicationName();
}

QImage UXFirewallRuleset::applicationIcon(const QSizeF &size) const
{
    return application()->applicationImage(size);
}

bool UXFirewallRuleset::indexContains(const UXFirewallRule &rule) const
{
    if (m_Indexed)
        return m_Index.count(&rule) > 0;
    return std::any_of(m_Rules.begin(), m_Rules.end(),
                       [&](const UXFirewallRulePtr &present) { return present->isEqual(rule); });
}

bool UXFirewallRuleset::addRule(const UXFirewallRulePtr &rule)
{
    if (!rule || indexContains(*rule))
        return false;
    m_Rules.push_back(rule);
    if (m_Indexed) {
        m_Index.insert(rule.get());
    } else if (m_Rules.size() >= kIndexedFrom) {
        // The push of the 16th rule lands here: the set gets room for 32 and takes all 16, the new
        // one included. Nothing turns m_Indexed off again, so a ruleset that shrinks below 16
        // keeps using its set, and the removals must keep it current.
        m_Indexed = true;
        m_Index.reserve(m_Rules.size() * 2);
        for (const UXFirewallRulePtr &present : m_Rules)
            m_Index.insert(present.get());
    }
    return true;
}

void UXFirewallRuleset::removeRuleAtIndex(qsizetype index)
{
    Q_ASSERT_X(index >= 0 && index < numberOfRules(), "UXFirewallRuleset::removeRuleAtIndex", "index out of range");
    if (index < 0 || index >= numberOfRules())
        return;
    // Before the vector's erase, which may free the rule: the set hashes and compares through the
    // pointer.
    if (m_Indexed)
        m_Index.erase(m_Rules[std::size_t(index)].get());
    m_Rules.erase(m_Rules.begin() + index);
}

void UXFirewallRuleset::removeRulesAtIndexes(const KRIndexSet &indexes)
{
    std::vector<UXFirewallRulePtr> kept;
    kept.reserve(m_Rules.size());
    // Indexes mean positions before any removal: {0, 2} on A, B, C, D leaves B, D. Indexes past
    // the end are never reached. Removed rules stay alive in the old vector until the assignment
    // below, so the set can still hash them.
    for (qsizetype i = 0; i < numberOfRules(); ++i) {
        if (indexes.contains(i)) {
            if (m_Indexed)
                m_Index.erase(m_Rules[std::size_t(i)].get());
        } else {
            kept.push_back(std::move(m_Rules[std::size_t(i)]));
        }
    }
    m_Rules = std::move(kept);
}

void UXFirewallRuleset::removeRule(const UXFirewallRule &rule)
{
    const qsizetype index = indexOfRule(rule);
    if (index != KRNotFound)
        removeRuleAtIndex(index);
}

UXFirewallRulePtr UXFirewallRuleset::ruleAtIndex(qsizetype index) const
{
    if (index < 0 || index >= numberOfRules())
        return nullptr;
    return m_Rules[std::size_t(index)];
}

qsizetype UXFirewallRuleset::indexOfRule(const UXFirewallRule &rule) const
{
    // The set knows presence but not position, so it only spares the walk for an absent rule.
    if (m_Indexed && !m_Index.count(&rule))
        return KRNotFound;
    for (qsizetype i = 0; i < numberOfRules(); ++i) {
        if (m_Rules[std::size_t(i)]->isEqual(rule))
            return i;
    }
    return KRNotFound;
}

bool UXFirewallRuleset::containsRule(const UXFirewallRule &rule) const
{
    return indexContains(rule);
}

void UXFirewallRuleset::setRule(const UXFirewallRulePtr &rule, qsizetype index)
{
    Q_ASSERT_X(index >= 0 && index <= numberOfRules(), "UXFirewallRuleset::setRule", "index out of range");
    if (!rule || index < 0 || index > numberOfRules())
        return;
    if (index == numberOfRules()) {
        addRule(rule);
        return;
    }
    // An equal rule at this same index is no obstacle; the object is then simply exchanged.
    const qsizetype present = indexOfRule(*rule);
    if (present != KRNotFound && present != index)
        return;
    // The old pointer goes first even when the new rule is equal: inserting an equal key would
    // change nothing and leave the set pointing at the old object.
    if (m_Indexed)
        m_Index.erase(m_Rules[std::size_t(index)].get());
    m_Rules[std::size_t(index)] = rule;
    if (m_Indexed)
        m_Index.insert(rule.get());
}

qsizetype UXFirewallRuleset::indexOfRuleCounteredToRule(const UXFirewallRule *rule) const
{
    if (!rule)
        return KRNotFound;
    for (qsizetype i = 0; i < numberOfRules(); ++i) {
        if (rule->counters(*m_Rules[std::size_t(i)]))
            return i;
    }
    return KRNotFound;
}

bool UXFirewallRuleset::haveSameRules(const QList<UXFirewallRulesetPtr> &lhs, const QList<UXFirewallRulesetPtr> &rhs)
{
    const auto byPath = [](const QList<UXFirewallRulesetPtr> &rulesets) {
        QHash<QString, const UXFirewallRuleset *> map;
        for (const UXFirewallRulesetPtr &ruleset : rulesets) {
            // Of two rulesets with one path, the later replaces the earlier in the map.
            if (ruleset && ruleset->numberOfRules() > 0)
                map.insert(ruleset->applicationPath(), ruleset.get());
        }
        return map;
    };
    const auto left = byPath(lhs);
    const auto right = byPath(rhs);
    if (left.size() != right.size())
        return false;
    for (auto it = left.constBegin(); it != left.constEnd(); ++it) {
        const UXFirewallRuleset *other = right.value(it.key());
        if (!other || other->numberOfRules() != it.value()->numberOfRules())
            return false;
        // With equal counts and no duplicates on either side, finding each left rule on the right
        // is enough; no search the other way is needed.
        for (const UXFirewallRulePtr &rule : it.value()->firewallRules()) {
            if (!other->containsRule(*rule))
                return false;
        }
    }
    return true;
}

QVariantMap UXFirewallRuleset::properties() const
{
    QVariantList rules;
    for (const UXFirewallRulePtr &rule : m_Rules)
        rules.append(rule->properties());
    QVariantMap properties;
    properties.insert(QStringLiteral("applicationPath"), m_ApplicationPath);
    properties.insert(QStringLiteral("rules"), rules);
    return properties;
}

QString UXFirewallRuleset::description() const
{
    return KRLogDescription(properties());
}
