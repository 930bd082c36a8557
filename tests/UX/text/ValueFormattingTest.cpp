#include "TextTestSupport.h"

#include "UX/text/NSDate+UX.h"
#include "UX/text/NSNumber+UX.h"

#include <gtest/gtest.h>

using namespace UXTextTest;

namespace {

TEST(UXNumberFormatting, ByteSizesChangeUnitBelow1023)
{
    LocaleScope scope({"en-US"}, QLocale(QLocale::English, QLocale::UnitedStates));
    const std::pair<quint64, const char *> cases[] = {
        {0, "0 bytes"},
        {1022, "1,022 bytes"},
        {1023, "0.999 Kb"},
        {1024, "1 Kb"},
        {1047551, "1,022.999 Kb"},
        {1047552, "0.999 Mb"},
        {1072693248ull, "0.999 Gb"},
        {2ull * 1024 * 1024 * 1024 * 1024, "2,048 Gb"},
    };
    for (const auto &[bytes, expected] : cases)
        EXPECT_EQ(UX::localizedBytesStringValue(bytes), QString::fromLatin1(expected)) << bytes;
    // Read as a count: a negative size is 0 bytes.
    EXPECT_EQ(UX::localizedBytesStringValue(-5), QStringLiteral("0 bytes"));
}

TEST(UXNumberFormatting, ByteSizesUseTheLocalizedUnits)
{
    LocaleScope scope({"ru"}, QLocale(QLocale::Russian, QLocale::Russia));
    EXPECT_EQ(UX::localizedBytesStringValue(1023), QStringLiteral("0,999 КБ"));
    EXPECT_EQ(UX::localizedBytesStringValue(512), QStringLiteral("512 байт"));
}

TEST(UXNumberFormatting, DecimalStyleGroupsDigitsAndKeepsThreeFractionDigits)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(UX::localizedStringValue(2500, english), QStringLiteral("2,500"));
    EXPECT_EQ(UX::localizedStringValue(2500, german), QStringLiteral("2.500"));
    EXPECT_EQ(UX::localizedStringValue(1.5, german), QStringLiteral("1,5"));
    EXPECT_EQ(UX::localizedStringValue(0.9990234375, english), QStringLiteral("0.999"));
    EXPECT_EQ(UX::localizedStringValue(2.0, english), QStringLiteral("2"));
    EXPECT_EQ(UX::localizedStringValue(-1234, english), QStringLiteral("-1,234"));
    EXPECT_EQ(UX::localizedStringValue(std::numeric_limits<quint64>::max(), english),
              QStringLiteral("18,446,744,073,709,551,615"));
    EXPECT_EQ(UX::localizedStringValue(std::numeric_limits<qint64>::min(), english),
              QStringLiteral("-9,223,372,036,854,775,808"));
    // The C locale formats like the POSIX English locale.
    EXPECT_EQ(UX::localizedStringValue(2500, QLocale::c()), QStringLiteral("2500"));
    EXPECT_EQ(UX::localizedStringValue(282.498046875, QLocale::c()), QStringLiteral("282.498"));

    LocaleScope scope({"en"}, german);
    EXPECT_EQ(UX::localizedStringValue(1234567), QStringLiteral("1.234.567"));
}

TEST(UXNumberFormatting, PercentStyleTakesAFraction)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(UX::localizedPercentStringValue(0.42, english), QStringLiteral("42%"));
    EXPECT_EQ(UX::localizedPercentStringValue(1, english), QStringLiteral("100%"));
    EXPECT_EQ(UX::localizedPercentStringValue(0, english), QStringLiteral("0%"));
    EXPECT_EQ(UX::localizedPercentStringValue(0.999, english), QStringLiteral("100%"));
    EXPECT_EQ(UX::localizedPercentStringValue(12.5, english), QStringLiteral("1,250%"));
    EXPECT_EQ(UX::localizedPercentStringValue(0.42, QLocale(QLocale::German, QLocale::Germany)),
              QStringLiteral("42\u00A0%"));
    EXPECT_EQ(UX::localizedPercentStringValue(0.42, QLocale(QLocale::Turkish, QLocale::Turkey)), QStringLiteral("%42"));
}

TEST(UXDateFormatting, DaysBetweenDatesCountWholeCalendarDays)
{
    // Mid-January noon: no daylight-saving change nearby in any zone.
    const QDateTime noon(QDate(2024, 1, 15), QTime(12, 0));
    EXPECT_EQ(UX::daysBetweenDate(noon, noon.addSecs(23 * 3600)), 0);
    EXPECT_EQ(UX::daysBetweenDate(noon.addSecs(23 * 3600), noon), 0);
    EXPECT_EQ(UX::daysBetweenDate(noon, noon.addSecs(-48 * 3600)), -2);
    EXPECT_EQ(UX::daysBetweenDate(noon, noon.addSecs(24 * 3600)), 1);
    EXPECT_EQ(UX::daysBetweenDate(noon, noon.addDays(7).addSecs(-60)), 6);
    EXPECT_EQ(UX::daysBetweenDate(noon, noon.addDays(7)), 7);
    EXPECT_EQ(UX::daysBetweenDate(noon, QDateTime()), 0);
}

TEST(UXDateFormatting, StylesOfTheLocale)
{
    // Twice: the second round takes the formatters the first one kept.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const QLocale english(QLocale::English, QLocale::UnitedStates);
        const QDateTime date(QDate(2024, 1, 15), QTime(9, 5));
        const QString shortText = UX::localizedStringWithDateStyle(date, UXDateFormatterShortStyle,
                                                                   UXDateFormatterShortStyle, english);
        EXPECT_TRUE(shortText.startsWith(QStringLiteral("1/15/24"))) << shortText.toStdString();
        EXPECT_TRUE(shortText.contains(QStringLiteral("9:05"))) << shortText.toStdString();
        EXPECT_EQ(UX::localizedStringWithDateStyle(date, UXDateFormatterShortStyle, UXDateFormatterNoStyle, english),
                  QStringLiteral("1/15/24"));
        EXPECT_EQ(UX::localizedStringWithDateStyle(date, UXDateFormatterMediumStyle, UXDateFormatterNoStyle, english),
                  QStringLiteral("Jan 15, 2024"));
        EXPECT_EQ(UX::localizedStringWithDateStyle(date, UXDateFormatterFullStyle, UXDateFormatterNoStyle, english),
                  QStringLiteral("Monday, January 15, 2024"));
        EXPECT_EQ(UX::localizedStringWithDateStyle(date, UXDateFormatterShortStyle, UXDateFormatterNoStyle,
                                                   QLocale(QLocale::German, QLocale::Germany)),
                  QStringLiteral("15.01.24"));
        EXPECT_TRUE(UX::localizedStringWithDateStyle(date, UXDateFormatterNoStyle, UXDateFormatterNoStyle, english).isEmpty());
        EXPECT_TRUE(UX::localizedStringWithDateStyle(QDateTime(), UXDateFormatterShortStyle, UXDateFormatterShortStyle,
                                                     english).isEmpty());
    }
}

} // namespace
