/*
 * Wraps SQLite result codes as KRError values of their own domain and reads them back.
 */
#include "KR/core/NSError+SQLite.h"

#include <sqlite3.h>

const QString kSQLiteErrorDomain = QStringLiteral("kSQLiteErrorDomain");

namespace KR {

KRError errorWithSQLiteErrorCode(int code)
{
    return KRError(kSQLiteErrorDomain, code, QString::fromUtf8(sqlite3_errstr(code)));
}

qint64 sqliteErrorCode(const KRError &error)
{
    // SQLite's own result codes are not negative, so -1 cannot be confused with one.
    return error.domain() == kSQLiteErrorDomain ? error.code() : -1;
}

} // namespace KR
