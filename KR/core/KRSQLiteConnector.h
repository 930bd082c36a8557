// Used by code that keeps its data in an SQLite file; nothing in this program opens one yet.
//
// KRSQLiteConnector: an open SQLite database file, preparing statements and
// running SQL text.
//
//   KRErrorOpt error;
//   auto db = KRSQLiteConnector::create(path, true, &error);   // null on failure
//   db->exec(QStringLiteral("CREATE TABLE t (a)"), [](const KRErrorOpt &e, const auto &) { ... });
//
// The database is opened without SQLite's own mutexes: use a connector and its
// statements on one thread at a time. At log level 0 every statement's text
// (never its bound values) and its duration are written at debug level.
// Failures are error values of kSQLiteErrorDomain; nothing raises. Completions
// run synchronously, before the call returns.
#pragma once

#include "base/KRError.h"
#include "KR/core/KRSQLiteStatement.h"

#include <QMap>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

struct sqlite3;

class KRSQLiteConnector
{
public:
    // Column name → the column's non-NULL values as text.
    using ExecRows = QMap<QString, QStringList>;
    using ExecCompletion = std::function<void(const KRErrorOpt &error, const std::optional<ExecRows> &rows)>;

    // Opens the file read-only, or read-write and created when missing with
    // shouldCreate. Null for an empty path, or with *error set when SQLite
    // cannot open the file.
    static std::shared_ptr<KRSQLiteConnector> create(const QString &path, KRErrorOpt *error = nullptr);
    static std::shared_ptr<KRSQLiteConnector> create(const QString &path, bool shouldCreate, KRErrorOpt *error = nullptr);
    ~KRSQLiteConnector();
    KRSQLiteConnector(const KRSQLiteConnector &) = delete;
    KRSQLiteConnector &operator=(const KRSQLiteConnector &) = delete;

    // The last path component of the database path.
    const QString &databaseName() const { return m_DatabaseName; }
    bool isOpen() const { return m_Db != nullptr; }
    sqlite3 *handle() const { return m_Db; }
    void close();

    // The first statement of the text; null with *error set on failure
    // (code 21 once closed).
    std::shared_ptr<KRSQLiteStatement> prepare(const QString &sql, KRErrorOpt *error = nullptr);
    // Runs every statement of the text; rows is nothing when no row came.
    void exec(const QString &sql, const ExecCompletion &completitionBlock);

    QString logUUID() const;

private:
    KRSQLiteConnector(sqlite3 *db, QString databaseName);
    static int trace(unsigned type, void *context, void *statement, void *detail);

    sqlite3 *m_Db = nullptr;
    QString m_DatabaseName;
};
