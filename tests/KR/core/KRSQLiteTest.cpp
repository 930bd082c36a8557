/*
 * Exercises the SQLite wrapper against real database files in temporary directories: opening and
 * closing, plain execution, bound values, error codes, trace logging and lifetimes. The fixture
 * makes a new database with table t for each of its tests. From there SQL takes one of two paths:
 * exec() runs text at once and gives columns as text, while prepare(), an optional bind and
 * fetch() give typed values. Errors come back through an out parameter or as the first argument of
 * a callback.
 */
#include "KR/core/KRSQLiteConnector.h"
#include "KR/core/NSError+SQLite.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPoint>
#include <QTemporaryDir>

namespace {

class KRSQLite : public ::testing::Test
{
protected:
    // A fatal failure here makes gtest skip the test body, so the tests use db without checking
    // it.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        KRErrorOpt error;
        db = KRSQLiteConnector::create(path(), true, &error);
        ASSERT_TRUE(db) << error->description().toStdString();
        run("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT UNIQUE, score REAL, data BLOB)");
    }

    QString path() const { return dir.filePath(QStringLiteral("test.db")); }

    // The assertion ends only this helper, not its caller: a test goes on after a failed run().
    void run(const char *sql)
    {
        KRErrorOpt failure;
        db->exec(QString::fromUtf8(sql), [&](const KRErrorOpt &error, const auto &) { failure = error; });
        ASSERT_FALSE(failure) << failure->description().toStdString();
    }

    std::shared_ptr<KRSQLiteStatement> prepare(const char *sql)
    {
        KRErrorOpt error;
        auto statement = db->prepare(QString::fromUtf8(sql), &error);
        EXPECT_TRUE(statement) << (error ? error->description().toStdString() : std::string());
        return statement;
    }

    // Relies on fetchRows calling back before it returns: result and calls are locals captured by
    // reference, and exactly one call is expected by then.
    std::pair<KRErrorOpt, std::optional<KRSQLiteRows>> fetch(KRSQLiteStatement &statement)
    {
        std::pair<KRErrorOpt, std::optional<KRSQLiteRows>> result;
        int calls = 0;
        statement.fetchRows([&](const KRErrorOpt &error, const std::optional<KRSQLiteRows> &rows) {
            ++calls;
            result = {error, rows};
        });
        EXPECT_EQ(calls, 1);
        return result;
    }

    QTemporaryDir dir;
    std::shared_ptr<KRSQLiteConnector> db;
};

TEST(KRSQLiteOpen, MissingFileReadOnlyFailsWithCannotOpenAndCreateMakesIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("missing.sqlite"));
    KRErrorOpt error;
    // The overload without the flag does not create the file, and SQLite answers 14, its code for
    // a file it cannot open.
    EXPECT_FALSE(KRSQLiteConnector::create(path, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), QStringLiteral("kSQLiteErrorDomain"));
    EXPECT_EQ(error->code(), 14);
    EXPECT_EQ(KR::sqliteErrorCode(*error), 14);
    EXPECT_EQ(error->localizedDescription(), QStringLiteral("unable to open database file"));
    EXPECT_FALSE(QFile::exists(path));

    // Cleared so that the check after the second open proves that success sets no error.
    error.reset();
    auto db = KRSQLiteConnector::create(path, true, &error);
    ASSERT_TRUE(db);
    EXPECT_FALSE(error);
    EXPECT_TRUE(db->isOpen());
    EXPECT_EQ(db->databaseName(), QStringLiteral("missing.sqlite"));
    EXPECT_TRUE(QFile::exists(path));
    db->close();
    EXPECT_FALSE(db->isOpen());
    // A closed connector still answers prepare(), with SQLite's misuse code 21 instead of a
    // statement.
    EXPECT_FALSE(db->prepare(QStringLiteral("SELECT 1"), &error));
    EXPECT_EQ(error->code(), 21);

    EXPECT_FALSE(KRSQLiteConnector::create(QString(), true, &error));
    // An error of another domain has no SQLite code, which -1 tells.
    EXPECT_EQ(KR::sqliteErrorCode(KRError::posix(2)), -1);
}

TEST_F(KRSQLite, ExecCollectsTextColumnsSkippingNullsAndReportsSQLiteMessages)
{
    // Three rows, but each list ends up with two entries because NULLs are skipped. The score 3.0
    // belongs to the row without a name, not to b, so equal indexes in two lists need not mean the
    // same row.
    run("INSERT INTO t (name, score) VALUES ('a', 1.5), ('b', NULL), (NULL, 3)");
    std::optional<KRSQLiteConnector::ExecRows> rows;
    KRErrorOpt failure;
    db->exec(QStringLiteral("SELECT name, score FROM t ORDER BY id"), [&](const KRErrorOpt &error, const auto &result) {
        failure = error;
        rows = result;
    });
    EXPECT_FALSE(failure);
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->value(QStringLiteral("name")), (QStringList{"a", "b"}));
    // The integer 3 went into a REAL column, so its text is 3.0.
    EXPECT_EQ(rows->value(QStringLiteral("score")), (QStringList{"1.5", "3.0"}));

    db->exec(QStringLiteral("SELECT * FROM t WHERE id < 0"), [&](const KRErrorOpt &error, const auto &result) {
        failure = error;
        rows = result;
    });
    EXPECT_FALSE(failure);
    EXPECT_FALSE(rows); // no row came

    db->exec(QStringLiteral("SELEC 1"), [&](const KRErrorOpt &error, const auto &) { failure = error; });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), 1);
    EXPECT_TRUE(failure->localizedDescription().contains(QStringLiteral("syntax error")));
}

TEST_F(KRSQLite, BoundValuesComeBackWithTheirTypesAndSameNamedColumnsShareOneList)
{
    auto insert = prepare("INSERT INTO t (id, name, score, data) VALUES (?, ?, ?, ?)");
    ASSERT_TRUE(insert);
    EXPECT_TRUE(insert->parameters().isEmpty());
    KRErrorOpt error;
    // The id exceeds a signed 32-bit int, so it would come back changed if it were narrowed on the
    // way. The blob needs its explicit length because it starts with a zero byte.
    ASSERT_TRUE(insert->bind({QVariant::fromValue(3000000000u), QStringLiteral("žluť"), 2.5, QByteArray("\0\1", 2)}, &error));
    EXPECT_FALSE(fetch(*insert).first);
    // An invalid QVariant and a nullptr both bind NULL.
    ASSERT_TRUE(insert->bind({7, QVariant(), QVariant::fromValue(nullptr), QByteArray()}, &error));
    EXPECT_FALSE(fetch(*insert).first);

    auto select = prepare("SELECT id, name AS v, score AS v, data FROM t ORDER BY id");
    const auto [failure, rows] = fetch(*select);
    EXPECT_FALSE(failure);
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->keys(), (QStringList{"data", "id", "v"}));
    // Row 7 was inserted second but sorts first, so its values lead in every list.
    EXPECT_EQ(rows->value(QStringLiteral("id")), (QVariantList{qint64(7), qint64(3000000000)}));
    const QVariantList v = rows->value(QStringLiteral("v"));
    // Two rows times two columns called v give four entries: 0 and 1 are the NULLs of row 7, then
    // come the text and 2.5. Unlike exec(), fetched rows keep their NULLs.
    ASSERT_EQ(v.size(), 4); // name and score of each row, in column order
    EXPECT_EQ(v[0].typeId(), QMetaType::Nullptr);
    EXPECT_EQ(v[1].typeId(), QMetaType::Nullptr);
    EXPECT_EQ(v[2], QVariant(QStringLiteral("žluť")));
    EXPECT_EQ(v[3], QVariant(2.5));
    const QVariantList data = rows->value(QStringLiteral("data"));
    ASSERT_EQ(data.size(), 2);
    EXPECT_EQ(data[1], QVariant(QByteArray("\0\1", 2)));
}

TEST_F(KRSQLite, BindingFailuresGiveTheirCodes)
{
    auto named = prepare("SELECT * FROM t WHERE name = :name AND id = @id AND score = $score");
    EXPECT_EQ(named->parameters(), (QStringList{":name", "@id", "$score"}));

    struct Case
    {
        const char *what;
        std::function<bool(KRErrorOpt *)> bind;
        qint64 code;
    };
    auto positional = prepare("SELECT * FROM t WHERE id = ?");
    // Dictionary keys must be parameter names with their prefix, and a plain ? has no name to
    // match, not even ?1. Binding nothing at all is an error too. Of two values for a single ? the
    // second is out of range, SQLite's code 25.
    const Case cases[] = {
        {"unknown name", [&](KRErrorOpt *e) { return named->bindDictionary({{QStringLiteral(":nope"), 1}}, e); }, 4},
        {"name without prefix", [&](KRErrorOpt *e) { return named->bindDictionary({{QStringLiteral("name"), 1}}, e); }, 4},
        {"positional only", [&](KRErrorOpt *e) { return positional->bindDictionary({{QStringLiteral("?1"), 1}}, e); }, 4},
        {"empty dictionary", [&](KRErrorOpt *e) { return named->bindDictionary({}, e); }, 1},
        {"empty array", [&](KRErrorOpt *e) { return positional->bind({}, e); }, 1},
        {"unsupported value", [&](KRErrorOpt *e) { return positional->bind({QPoint(1, 2)}, e); }, 4},
        {"too many values", [&](KRErrorOpt *e) { return positional->bind({1, 2}, e); }, 25},
    };
    for (const Case &c : cases) {
        KRErrorOpt error;
        EXPECT_FALSE(c.bind(&error)) << c.what;
        ASSERT_TRUE(error) << c.what;
        EXPECT_EQ(error->domain(), kSQLiteErrorDomain) << c.what;
        EXPECT_EQ(error->code(), c.code) << c.what;
    }

    KRErrorOpt error;
    // $score is left out: a dictionary need not name every parameter.
    EXPECT_TRUE(named->bindDictionary({{QStringLiteral(":name"), QStringLiteral("x")}, {QStringLiteral("@id"), 1}}, &error));
    EXPECT_FALSE(error);
}

TEST_F(KRSQLite, FetchRowsRunsStatementsWithoutColumnsAndReportsTheirErrors)
{
    auto insert = prepare("INSERT INTO t (name) VALUES (:name)");
    ASSERT_TRUE(insert->bindDictionary({{QStringLiteral(":name"), QStringLiteral("dup")}}));
    auto [failure, rows] = fetch(*insert);
    EXPECT_FALSE(failure);
    // An INSERT has no columns, so no rows object comes at all; the last SELECT of this test has
    // columns but no match and gives an empty one.
    EXPECT_FALSE(rows);

    // Reset keeps the binding: the same insert again violates the unique name.
    std::tie(failure, rows) = fetch(*insert);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), 19);
    EXPECT_FALSE(rows);

    auto count = prepare("SELECT count(*) AS n FROM t");
    std::tie(failure, rows) = fetch(*count);
    ASSERT_TRUE(rows);
    // Still one row: the insert refused with constraint code 19 added nothing.
    EXPECT_EQ(rows->value(QStringLiteral("n")), (QVariantList{qint64(1)}));

    auto none = prepare("SELECT * FROM t WHERE id < 0");
    std::tie(failure, rows) = fetch(*none);
    EXPECT_FALSE(failure);
    ASSERT_TRUE(rows);
    EXPECT_TRUE(rows->isEmpty());
}

TEST_F(KRSQLite, TraceLogsTheStatementTextButNotBoundValues)
{
    // Has to exist before prepare(), because the line about the statement's allocation is among
    // those looked for.
    KRTest::LogCapture log(KRLogLevelDebug);
    auto insert = prepare("INSERT INTO t (name) VALUES (?)");
    ASSERT_TRUE(insert->bind({QStringLiteral("hunter2-secret")}));
    EXPECT_FALSE(fetch(*insert).first);
    const QString text = log.text();
    EXPECT_TRUE(text.contains(QStringLiteral("SQLite Trace:"))) << text.toStdString();
    EXPECT_TRUE(text.contains(db->logUUID() + QStringLiteral(": INSERT INTO t (name) VALUES (?)"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("SQLite Profile:"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral(" ms)"))) << text.toStdString();
    EXPECT_TRUE(text.contains(insert->logUUID() + QStringLiteral(": allocated"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("hunter2"))) << text.toStdString();
}

TEST_F(KRSQLite, StatementMayOutliveItsConnector)
{
    auto select = prepare("SELECT 1 AS one");
    db.reset();
    // The closed connector's database lives on for its statement...
    const auto [failure, rows] = fetch(*select);
    EXPECT_FALSE(failure);
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->value(QStringLiteral("one")), (QVariantList{qint64(1)}));
    // ...and finalizing it frees the database: the file opens for writing again.
    select.reset();
    KRErrorOpt error;
    // run() works on the fixture's connector, so db has to be set again first.
    db = KRSQLiteConnector::create(path(), true, &error);
    ASSERT_TRUE(db) << error->description().toStdString();
    run("INSERT INTO t (id) VALUES (1)");
}

} // namespace
