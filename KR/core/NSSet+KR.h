// Used by code that maps sets; nothing in this program calls it yet.
//
// Set helpers: mapping of QSet.
#pragma once

#include <QSet>
#include <type_traits>

namespace KR {

// The set of the block's results; equal results merge.
template <class T, class Block>
auto mapUsingBlock(const QSet<T> &set, Block &&block)
{
    using Result = std::decay_t<std::invoke_result_t<Block &, const T &>>;
    QSet<Result> results;
    results.reserve(set.size());
    for (const T &object : set)
        results.insert(block(object));
    return results;
}

} // namespace KR
