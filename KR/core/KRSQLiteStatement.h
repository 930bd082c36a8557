// Used with KRSQLiteConnector; nothing in this program prepares a statement yet.
//
// KRSQLiteStatement: one prepared statement of a KRSQLiteConnector, with
// binding by position or by name and fetching of every result row.
//
//   auto statement = connector->prepare(QStringLiteral("SELECT id FROM t WHERE name = :name"), &error);
//   statement->bindDictionary({{QStringLiteral(":name"), name}}, &error);
//   statement->fetchRows([](const KRErrorOpt &error, const std::optional<KRSQLiteRows> &rows) { ... });
//
// Values bind as: invalid or nullptr → NULL; QString → text; bool and integers
// of up to 32 bits → integer; other integers → 64-bit integer; float and
// double → real; QByteArray → blob. Any other type fails with code 4 and binds
// nothing. Failures are error values of kSQLiteErrorDomain; nothing raises.
//
// Completions run synchronously, before the call returns. Use a statement on
// one thread at a time, like its connector; it may outlive the connector
// (the database is closed when its last statement goes).
#pragma once

#include "base/KRError.h"

#include <QMap>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

struct sqlite3_stmt;

// Column name → the column's values, one per row, in row order. Columns of
// the same name share one list. NULL is QVariant::fromValue(nullptr).
using KRSQLiteRows = QMap<QString, QVariantList>;

class KRSQLiteStatement
{
public:
    using FetchCompletion = std::function<void(const KRErrorOpt &error, const std::optional<KRSQLiteRows> &rows)>;

    // Takes ownership of the prepared statement; null for none.
    static std::shared_ptr<KRSQLiteStatement> create(sqlite3_stmt *handle);
    ~KRSQLiteStatement();
    KRSQLiteStatement(const KRSQLiteStatement &) = delete;
    KRSQLiteStatement &operator=(const KRSQLiteStatement &) = delete;

    // The names of the parameters in index order, with SQLite's prefix
    // character (":a", "@b", "$c"), up to the first unnamed parameter.
    const QStringList &parameters() const { return m_Parameters; }
    sqlite3_stmt *handle() const { return m_PreparedStatement; }

    // Binds values[i] to parameter i + 1, stopping at the first failure. An
    // empty list binds nothing and fails with code 1.
    bool bind(const QVariantList &values, KRErrorOpt *error = nullptr);
    // Binds each value to the parameter of its name; a name not among
    // parameters() fails with code 4. An empty map fails with code 1.
    bool bindDictionary(const QVariantMap &values, KRErrorOpt *error = nullptr);
    void reset();
    void unbind();

    // Steps the statement to its end and resets it. A statement with result
    // columns gives the rows (an empty map when there was none); one without
    // gives no rows. Errors of any step are reported.
    void fetchRows(const FetchCompletion &completion);

    QString logUUID() const;

private:
    explicit KRSQLiteStatement(sqlite3_stmt *handle);
    int bindValue(int index, const QVariant &value);
    KRErrorOpt stepError(int result) const;

    sqlite3_stmt *m_PreparedStatement = nullptr;
    QStringList m_Parameters;
};
