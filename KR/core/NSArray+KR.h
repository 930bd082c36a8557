// Used by code that repeats, maps or filters lists; nothing in this program calls it yet.
//
// Array helpers: repetition, mapping and filtering of QList.
#pragma once

#include <QList>
#include <type_traits>
#include <utility>

namespace KR {

// count copies of object (for shared pointers: count references to one object).
template <class T>
QList<T> arrayByRepeatingObject(const T &object, qsizetype count)
{
    return QList<T>(count > 0 ? count : 0, object);
}

// The block's result for every element, in order.
template <class T, class Block>
auto mapObjectsUsingBlock(const QList<T> &array, Block &&block)
{
    using Result = std::decay_t<std::invoke_result_t<Block &, const T &>>;
    QList<Result> results;
    results.reserve(array.size());
    for (const T &object : array)
        results.append(block(object));
    return results;
}

// The elements for which the block answers true, in order.
template <class T, class Block>
QList<T> filteredArrayUsingBlock(const QList<T> &array, Block &&block)
{
    QList<T> results;
    for (const T &object : array) {
        if (block(object))
            results.append(object);
    }
    return results;
}

} // namespace KR
