/*
 * Wraps one prepared statement: values are bound by position or name, then fetchRows() steps it to
 * the end and collects the results by column. Both ways of binding go through bindValue(), which
 * picks the SQLite type from the QVariant's type. Bindings survive reset(), so a statement can be
 * run again with the same values or with only some replaced; unbind() sets them back to NULL. The
 * handle is owned here and finalized by the destructor.
 */
#include "KR/core/KRSQLiteStatement.h"

#include "base/KRLog.h"
#include "KR/core/NSError+SQLite.h"

#include <limits>
#include <sqlite3.h>

std::shared_ptr<KRSQLiteStatement> KRSQLiteStatement::create(sqlite3_stmt *handle)
{
    if (!handle)
        return nullptr;
    return std::shared_ptr<KRSQLiteStatement>(new KRSQLiteStatement(handle));
}

KRSQLiteStatement::KRSQLiteStatement(sqlite3_stmt *handle) : m_PreparedStatement(handle)
{
    const int count = sqlite3_bind_parameter_count(handle);
    for (int i = 1; i <= count; ++i) {
        const char *name = sqlite3_bind_parameter_name(handle, i);
        // Stopping here keeps list position p equal to parameter index p + 1, which
        // bindDictionary() relies on. With ":a, ?, :c" the list is just [":a"]; skipping the gap
        // would put ":c" at position 1 and bind its value to parameter 2.
        if (!name)
            break;
        m_Parameters << QString::fromUtf8(name);
    }
    KR_LOG_DEBUG(QStringLiteral("%1: allocated").arg(logUUID()));
}

KRSQLiteStatement::~KRSQLiteStatement()
{
    sqlite3_finalize(m_PreparedStatement);
    KR_LOG_DEBUG(QStringLiteral("%1: deallocated").arg(logUUID()));
}

QString KRSQLiteStatement::logUUID() const
{
    return KRLogUUID("KRSQLiteStatement", this);
}

int KRSQLiteStatement::bindValue(int index, const QVariant &value)
{
    sqlite3_stmt *statement = m_PreparedStatement;
    if (!value.isValid())
        return sqlite3_bind_null(statement, index);
    switch (value.typeId()) {
    case QMetaType::Nullptr:
        return sqlite3_bind_null(statement, index);
    case QMetaType::QString: {
        const QByteArray text = value.toString().toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes before returning, as text is destroyed on
        // leaving this case. An empty string binds as empty text, not as NULL.
        return sqlite3_bind_text64(statement, index, text.constData(), static_cast<sqlite3_uint64>(text.size()),
                                   SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(statement, index, value.toDouble());
    case QMetaType::Bool:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Char16:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
        return sqlite3_bind_int(statement, index, value.toInt());
    case QMetaType::UInt: // does not fit a signed 32-bit integer
    case QMetaType::Long:
    case QMetaType::LongLong:
        return sqlite3_bind_int64(statement, index, value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong: // same bits
        // Values above the signed maximum turn negative: 18446744073709551615 is stored as -1, and
        // fetchRows() returns it as -1.
        return sqlite3_bind_int64(statement, index, static_cast<sqlite3_int64>(value.toULongLong()));
    case QMetaType::QByteArray: {
        const QByteArray data = value.toByteArray();
        return sqlite3_bind_blob64(statement, index, data.constData(), static_cast<sqlite3_uint64>(data.size()),
                                   SQLITE_TRANSIENT);
    }
    default:
        return SQLITE_ABORT; // code 4: a value of this type cannot be bound
    }
}

namespace {

// Whether binding succeeded; the error when it did not.
bool bindResult(int result, KRErrorOpt *error)
{
    if (result == SQLITE_OK)
        return true;
    if (error)
        *error = KR::errorWithSQLiteErrorCode(result);
    return false;
}

} // namespace

bool KRSQLiteStatement::bind(const QVariantList &values, KRErrorOpt *error)
{
    int result = SQLITE_ERROR;
    for (qsizetype i = 0; i < values.size(); ++i) {
        // SQLite numbers parameters from 1 with an int, so the limit is tested before i + 1 could
        // overflow. More values than parameters fail with SQLITE_RANGE from SQLite itself; with
        // fewer, the remaining parameters keep what they had. Values bound before a failure stay
        // bound.
        result = i < std::numeric_limits<int>::max() ? bindValue(static_cast<int>(i + 1), values.at(i)) : SQLITE_RANGE;
        if (result != SQLITE_OK)
            break;
    }
    return bindResult(result, error);
}

bool KRSQLiteStatement::bindDictionary(const QVariantMap &values, KRErrorOpt *error)
{
    int result = SQLITE_ERROR;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        // Keys must carry the prefix character, as in ":name". The map is walked in key order, so
        // that order decides which values are already bound when a later one fails.
        const qsizetype position = m_Parameters.indexOf(it.key());
        if (position < 0) {
            result = SQLITE_ABORT; // code 4: no parameter of that name
            break;
        }
        result = bindValue(static_cast<int>(position + 1), it.value());
        if (result != SQLITE_OK)
            break;
    }
    return bindResult(result, error);
}

namespace {

bool isFailure(int result)
{
    return result != SQLITE_OK && result != SQLITE_ROW && result != SQLITE_DONE;
}

} // namespace

void KRSQLiteStatement::reset()
{
    // sqlite3_reset() repeats the error of the last failed step, so a failure already reported by
    // fetchRows() is also logged here.
    const int result = sqlite3_reset(m_PreparedStatement);
    if (isFailure(result))
        KR_LOG_ERROR(QStringLiteral("%1: reset error: %2").arg(logUUID(), KR::errorWithSQLiteErrorCode(result).description()));
}

void KRSQLiteStatement::unbind()
{
    const int result = sqlite3_clear_bindings(m_PreparedStatement);
    if (isFailure(result))
        KR_LOG_ERROR(QStringLiteral("%1: unbind error: %2").arg(logUUID(), KR::errorWithSQLiteErrorCode(result).description()));
}

KRErrorOpt KRSQLiteStatement::stepError(int result) const
{
    if (result == SQLITE_DONE)
        return std::nullopt;
    // After a misuse SQLite may not have recorded an error on the connection, so asking
    // sqlite3_errcode() could return an unrelated code.
    if (result == SQLITE_MISUSE)
        return KR::errorWithSQLiteErrorCode(SQLITE_MISUSE);
    return KR::errorWithSQLiteErrorCode(sqlite3_errcode(sqlite3_db_handle(m_PreparedStatement)));
}

void KRSQLiteStatement::fetchRows(const FetchCompletion &completion)
{
    sqlite3_stmt *statement = m_PreparedStatement;
    const int columns = sqlite3_column_count(statement);
    int result;
    if (columns == 0) {
        // A statement without result columns still runs: its writes and its
        // errors must not be lost.
        while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
        }
        // Read before reset(), because stepError() asks the connection for its most recent error
        // and a further SQLite call can change that.
        const KRErrorOpt error = stepError(result);
        reset();
        if (completion)
            completion(error, std::nullopt);
        return;
    }

    KRSQLiteRows rows;
    while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
        const int count = sqlite3_data_count(statement);
        for (int i = 0; i < count; ++i) {
            const char *name = sqlite3_column_name(statement, i);
            // Columns sharing a name append to one list, row by row: two rows of "SELECT a, a"
            // give four values under "a". The name is null only when SQLite runs out of memory.
            QVariantList &values = rows[QString::fromUtf8(name ? name : "")];
            switch (sqlite3_column_type(statement, i)) {
            case SQLITE_INTEGER:
                values.append(static_cast<qint64>(sqlite3_column_int64(statement, i)));
                break;
            case SQLITE_FLOAT:
                values.append(sqlite3_column_double(statement, i));
                break;
            case SQLITE_BLOB: {
                // A zero-length blob comes back as a null pointer, hence the size check below.
                // QByteArray copies the bytes, which SQLite keeps valid only until the next step.
                const void *bytes = sqlite3_column_blob(statement, i);
                const int size = sqlite3_column_bytes(statement, i);
                values.append(QByteArray(static_cast<const char *>(bytes), bytes ? size : 0));
                break;
            }
            case SQLITE_NULL:
                // A placeholder is stored so that lists stay aligned with the rows, unlike in
                // KRSQLiteConnector::exec().
                values.append(QVariant::fromValue(nullptr));
                break;
            default: {
                // The text is fetched before its size: this call may convert the value to UTF-8,
                // and the byte count must describe the converted form.
                const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, i));
                const int size = sqlite3_column_bytes(statement, i);
                values.append(QString::fromUtf8(text, text ? size : 0));
                break;
            }
            }
        }
    }
    const KRErrorOpt error = stepError(result);
    // Resetting before the completion ends the run, so the callback may bind new values or fetch
    // again on this statement. After a failed step, rows still holds what was read before it.
    reset();
    if (completion)
        completion(error, rows);
}
