/*
 * Opens SQLite databases, prepares statements on them and runs SQL text, with tracing routed to
 * the debug log. A connector owns its handle from create() until close(), which the destructor
 * also calls; afterwards m_Db is null, and prepare() and exec() answer SQLITE_MISUSE instead of
 * touching SQLite. prepare() hands the compiled statement to a KRSQLiteStatement, while exec()
 * runs the whole text at once and gathers its rows through collectRow().
 */
#include "KR/core/KRSQLiteConnector.h"

#include "base/KRLog.h"
#include "KR/core/NSError+SQLite.h"

#include <QDir>
#include <QFileInfo>
#include <mutex>
#include <sqlite3.h>

namespace {

// Once per process, before the first database opens: SQLite's temporary files
// go to the platform's temporary directory.
void setUpSQLite()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const QByteArray path = QDir::tempPath().toUtf8();
        // SQLite expects this global to be set before a connection opens and to hold memory from
        // its own allocator, hence sqlite3_mprintf rather than a pointer into path, which dies
        // with this lambda.
        sqlite3_temp_directory = sqlite3_mprintf("%s", path.constData());
    });
}

} // namespace

std::shared_ptr<KRSQLiteConnector> KRSQLiteConnector::create(const QString &path, KRErrorOpt *error)
{
    return create(path, false, error);
}

std::shared_ptr<KRSQLiteConnector> KRSQLiteConnector::create(const QString &path, bool shouldCreate, KRErrorOpt *error)
{
    if (path.isEmpty())
        return nullptr;
    setUpSQLite();
    const int flags = shouldCreate ? (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX)
                                   : (SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
    sqlite3 *db = nullptr;
    const int result = sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr);
    if (result != SQLITE_OK) {
        sqlite3_close_v2(db); // SQLite hands out a handle even when opening fails
        if (error)
            *error = KR::errorWithSQLiteErrorCode(result);
        return nullptr;
    }
    std::shared_ptr<KRSQLiteConnector> connector(new KRSQLiteConnector(db, QFileInfo(path).fileName()));
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT | SQLITE_TRACE_PROFILE, &KRSQLiteConnector::trace, connector.get());
    return connector;
}

KRSQLiteConnector::KRSQLiteConnector(sqlite3 *db, QString databaseName)
    : m_Db(db), m_DatabaseName(std::move(databaseName))
{
}

KRSQLiteConnector::~KRSQLiteConnector()
{
    close();
}

QString KRSQLiteConnector::logUUID() const
{
    return KRLogUUID("KRSQLiteConnector", this);
}

void KRSQLiteConnector::close()
{
    if (!m_Db)
        return;
    // The trace callback holds a plain pointer to this connector. Statements that outlive it keep
    // the database running, so without this their next step would call trace() on a destroyed
    // object.
    sqlite3_trace_v2(m_Db, 0, nullptr, nullptr);
    // Statements still alive keep the database until they are finalized.
    sqlite3_close_v2(m_Db);
    m_Db = nullptr;
}

int KRSQLiteConnector::trace(unsigned type, void *context, void *statement, void *detail)
{
    const auto *self = static_cast<const KRSQLiteConnector *>(context);
    if (type == SQLITE_TRACE_STMT) {
        // The unexpanded text: bound values may be secrets.
        KR_LOG_DEBUG(QStringLiteral("SQLite Trace:\n%1: %2").arg(self->logUUID(), QString::fromUtf8(static_cast<const char *>(detail))));
    } else if (type == SQLITE_TRACE_PROFILE) {
        // Whole milliseconds, rounded down: 2,700,000 ns logs as 2 ms and 900,000 ns as 0 ms.
        const auto nanoseconds = *static_cast<const sqlite3_int64 *>(detail);
        KR_LOG_DEBUG(QStringLiteral("SQLite Profile:\n%1: %2 (%3 ms)")
                         .arg(self->logUUID(), QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt *>(statement))))
                         .arg(static_cast<quint64>(nanoseconds / 1000000)));
    }
    return 0;
}

std::shared_ptr<KRSQLiteStatement> KRSQLiteConnector::prepare(const QString &sql, KRErrorOpt *error)
{
    if (!m_Db) {
        if (error)
            *error = KR::errorWithSQLiteErrorCode(SQLITE_MISUSE);
        return nullptr;
    }
    sqlite3_stmt *statement = nullptr;
    // No tail pointer is requested, so SQL after the first statement is ignored without an error.
    const int result = sqlite3_prepare_v2(m_Db, sql.toUtf8().constData(), -1, &statement, nullptr);
    if (result != SQLITE_OK) {
        sqlite3_finalize(statement);
        if (error)
            *error = KR::errorWithSQLiteErrorCode(result);
        return nullptr;
    }
    if (!statement) {
        // Text without a statement (blank or a comment) prepares nothing.
        if (error)
            *error = KR::errorWithSQLiteErrorCode(SQLITE_MISUSE);
        return nullptr;
    }
    return KRSQLiteStatement::create(statement);
}

namespace {

int collectRow(void *context, int columns, char **values, char **names)
{
    auto &rows = *static_cast<std::optional<KRSQLiteConnector::ExecRows> *>(context);
    if (columns < 1)
        return 0;
    if (!rows)
        rows.emplace();
    for (int i = 0; i < columns; ++i) {
        // NULLs are skipped, so lists can differ in length and an index does not identify a row:
        // rows (1, NULL) and (2, 'x') of columns a and b give a = [1, 2] but b = [x].
        if (names[i] && values[i])
            (*rows)[QString::fromUtf8(names[i])].append(QString::fromUtf8(values[i]));
    }
    return 0;
}

} // namespace

void KRSQLiteConnector::exec(const QString &sql, const ExecCompletion &completitionBlock)
{
    std::optional<ExecRows> rows;
    KRErrorOpt error;
    if (!m_Db) {
        error = KR::errorWithSQLiteErrorCode(SQLITE_MISUSE);
    } else {
        char *message = nullptr;
        // Execution stops at the first failing statement, yet rows collected before it stay in
        // rows and reach the completion together with the error. Unlike in prepare(), blank text
        // is a success here.
        const int result = sqlite3_exec(m_Db, sql.toUtf8().constData(), &collectRow, &rows, &message);
        if (result != SQLITE_OK) {
            if (message)
                error = KRError(kSQLiteErrorDomain, result, QString::fromUtf8(message));
            else
                error = KR::errorWithSQLiteErrorCode(result);
        }
        sqlite3_free(message);
    }
    if (completitionBlock)
        completitionBlock(error, rows);
}
