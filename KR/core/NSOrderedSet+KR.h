// Used by code that maps ordered sets; nothing in this program calls it yet.
//
// Ordered-set helpers. An ordered set is a QList whose elements are distinct.
#pragma once

#include <QList>
#include <QSet>
#include <algorithm>
#include <type_traits>

namespace KR {

// The block's results as an ordered set: the receiver is walked from its last
// element to its first and each new result goes in front, so the results keep
// the receiver's order and a result produced several times stands where the
// last element producing it stood (a, b, c mapped to x, y, x give y, x).
template <class T, class Block>
auto mapUsingBlock(const QList<T> &orderedSet, Block &&block)
{
    using Result = std::decay_t<std::invoke_result_t<Block &, const T &>>;
    QList<Result> results;
    QSet<Result> seen;
    for (auto it = orderedSet.crbegin(); it != orderedSet.crend(); ++it) {
        Result result = block(*it);
        if (seen.contains(result))
            continue;
        seen.insert(result);
        results.append(std::move(result));
    }
    std::reverse(results.begin(), results.end());
    return results;
}

} // namespace KR
