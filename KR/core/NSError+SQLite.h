// Used by the SQLite wrapper (KRSQLiteConnector); nothing in this program calls it yet.
//
// Error values of SQLite result codes.
#pragma once

#include "base/KRError.h"

extern const QString kSQLiteErrorDomain; // "kSQLiteErrorDomain"

namespace KR {

// An error of kSQLiteErrorDomain with the code and SQLite's text for it.
KRError errorWithSQLiteErrorCode(int code);
// The code of an error of kSQLiteErrorDomain; -1 for any other domain.
qint64 sqliteErrorCode(const KRError &error);

} // namespace KR
