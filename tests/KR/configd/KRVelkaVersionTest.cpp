/*
 * Checks how KRVelkaVersion reads, orders and archives version texts of the form
 * major.minor.patch.date-and-build. The last part holds eight date digits followed by the build
 * number, so 201912171 is 17 December 2019, build 1. Texts go in through create(), which returns
 * an empty optional for a refused one, and most results are compared through description(), the
 * normalised text.
 */
#include "KR/configd/KRVelkaVersion.h"

#include <gtest/gtest.h>

namespace {

// A refused text is reported as a failure, but EXPECT lets the test go on, so a valid stand-by
// version is returned rather than an empty optional dereferenced.
KRVelkaVersion version(const char *text)
{
    auto parsed = KRVelkaVersion::create(QString::fromLatin1(text));
    EXPECT_TRUE(parsed) << text;
    return parsed ? *parsed : *KRVelkaVersion::create(QStringLiteral("0.0.0.197001011"));
}

TEST(KRVelkaVersion, Parsing)
{
    const auto parsed = version("11.1.2.201912171");
    EXPECT_EQ(parsed.major(), 11u);
    EXPECT_EQ(parsed.minor(), 1u);
    EXPECT_EQ(parsed.patch(), 2u);
    EXPECT_EQ(parsed.buildNumber(), 1u);
    // The date is midnight in local time, not UTC, so the comparison must be made in local time
    // too.
    EXPECT_EQ(parsed.buildDate(), QDateTime(QDate(2019, 12, 17), QTime(0, 0), Qt::LocalTime));

    // The first text has a full date but no digit left for the build number. The others have too
    // few parts, an empty last part or no date.
    const char *refused[] = {"11.1.2.20191217", "11.1.2", "", "1.2.3.", "a.b.c"};
    for (const char *text : refused)
        EXPECT_FALSE(KRVelkaVersion::create(QString::fromLatin1(text))) << text;

    // Accepted texts and their normalised form. A fifth part is dropped, leading zeros go, and a
    // part is read up to its first character that is no digit: "x" gives 0 and "1y" gives 1. With
    // "abc" after the date the build number is 0.
    struct Case
    {
        const char *text;
        const char *description;
    };
    const Case cases[] = {
        {"11.1.2.201912171.5", "11.1.2.201912171"},
        {"11.1.2.201903051", "11.1.2.201903051"},
        {"11.01.2.201903057", "11.1.2.201903057"},
        {"x.1y.2.2019030512", "0.1.2.2019030512"},
        {"1.2.3.20190101abc", "1.2.3.201901010"},
        {"1.2.3.201913011", "1.2.3.202001011"}, // month 13: January of the next year
    };
    for (const Case &c : cases)
        EXPECT_EQ(version(c.text).description(), QString::fromLatin1(c.description)) << c.text;
}

TEST(KRVelkaVersion, Order)
{
    struct Case
    {
        const char *lower;
        const char *higher;
    };
    // In each pair one part decides while the parts after it are equal or point the other way:
    // 12.0.0 from 2019 is above 11.9.9 from 2020. The last pair needs numbers, since build 10
    // would sort below build 9 as text.
    const Case cases[] = {
        {"11.9.9.202001011", "12.0.0.201901011"},
        {"11.1.9.202001011", "11.2.0.201901011"},
        {"11.1.2.202001011", "11.1.3.201901011"},
        {"11.1.2.201912311", "11.1.2.202001011"},
        {"11.1.2.202001011", "11.1.2.202001012"},
        {"11.1.2.202001019", "11.1.2.2020010110"},
    };
    for (const Case &c : cases) {
        const auto lower = version(c.lower);
        const auto higher = version(c.higher);
        EXPECT_TRUE(lower.isLessThan(&higher)) << c.lower << " < " << c.higher;
        EXPECT_FALSE(higher.isLessThan(&lower));
        EXPECT_TRUE(higher.isGreaterThan(&lower));
        EXPECT_FALSE(lower.isGreaterThan(&higher));
        EXPECT_TRUE(higher.isGreaterThanOrEqualTo(&lower));
        EXPECT_FALSE(lower.isGreaterThanOrEqualTo(&higher));
        EXPECT_FALSE(lower.isEqual(&higher));
    }

    const auto a = version("1.2.3.202401011");
    const auto b = version("1.2.3.202401011");
    EXPECT_TRUE(a.isEqual(&b));
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a.isLessThan(&b));
    EXPECT_FALSE(a.isGreaterThan(&b));
    EXPECT_TRUE(a.isGreaterThanOrEqualTo(&b));
    EXPECT_TRUE(a.isGreaterThanOrEqualTo(&a));
    EXPECT_FALSE(a.isLessThan(&a));
    // A missing version compares as false in every direction, so a false isLessThan() does not
    // imply a true isGreaterThanOrEqualTo().
    EXPECT_FALSE(a.isGreaterThan(nullptr));
    EXPECT_FALSE(a.isLessThan(nullptr));
    EXPECT_FALSE(a.isGreaterThanOrEqualTo(nullptr));
    EXPECT_FALSE(a.isEqual(nullptr));
}

TEST(KRVelkaVersion, ArchiveRoundTrip)
{
    const auto original = version("11.1.2.201912175");
    const auto copy = KRVelkaVersion::fromArchive(original.archive());
    ASSERT_TRUE(copy);
    EXPECT_EQ(*copy, original);
    EXPECT_EQ(original.archive().value(QStringLiteral("buildNumber")).toULongLong(), 5u);
    // An archive lacking one part is refused as a whole and not filled up with a zero.
    QVariantMap broken = original.archive();
    broken.remove(QStringLiteral("patch"));
    EXPECT_FALSE(KRVelkaVersion::fromArchive(broken));
}

} // namespace
