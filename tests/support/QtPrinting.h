// Readable Qt texts in test failures: GoogleTest prints a QString through
// this instead of as bytes.
#pragma once

#include <QString>
#include <ostream>

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
