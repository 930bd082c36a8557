/*
 * Parses a dotted version text into numbers and a build date, orders two such values, and converts
 * them to text and to a map and back. Parsing is lenient about the content of each part and strict
 * only about the number of parts and the length of the fourth. The ordering methods go through
 * compare(), which stops at the first field that differs, while equality checks the fields
 * directly. Restoring from a map is stricter than parsing: each field must be there and
 * convertible.
 */
#include "KR/configd/KRVelkaVersion.h"

#include "KR/core/NSBundle+KR.h"

#include <QStringList>
#include <limits>

namespace {

// The value of the leading decimal digits (after white space and an
// optional plus sign), 0 without any; saturates instead of overflowing.
quint64 leadingValue(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    if (i < text.size() && text[i] == u'+')
        ++i;
    quint64 value = 0;
    constexpr quint64 max = std::numeric_limits<quint64>::max();
    // Stops at the first character that is not an ASCII digit, so "12a3" gives 12.
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        const quint64 digit = static_cast<quint64>(text[i].unicode() - u'0');
        // The test comes before the multiplication because unsigned overflow would wrap silently.
        // Once the value is at the maximum the test holds for each further digit, so it stays
        // there.
        value = value > (max - digit) / 10 ? max : value * 10 + digit;
    }
    return value;
}

int clampToInt(quint64 value)
{
    return value > static_cast<quint64>(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                          : static_cast<int>(value);
}

// The calendar date of year, month and day as a lenient calendar counts
// (month 13 is January of the next year, day 0 the last of the month before).
QDate lenientDate(quint64 year, quint64 month, quint64 day)
{
    // Counting starts at 1 January, and months are added before days, so no month end can shorten
    // the result. Year 2019, month 13, day 0: twelve months on is 1 January 2020, one day back is
    // 31 December 2019.
    QDate date(clampToInt(year), 1, 1);
    // QDate has no year 0, so a year text of "0000" ends here with an invalid date.
    if (!date.isValid())
        return date;
    return date.addMonths(static_cast<int>(month) - 1).addDays(static_cast<qint64>(day) - 1);
}

int compareValues(quint64 a, quint64 b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

} // namespace

// "11.1.2.201912171" gives 11, 1 and 2, the date 17 December 2019 from the first eight characters
// of the fourth part, and build number 1 from the rest.
std::optional<KRVelkaVersion> KRVelkaVersion::create(const QString &versionString)
{
    const QStringList parts = versionString.split(u'.');
    if (parts.size() < 4)
        return std::nullopt;
    const QString &build = parts[3];
    // Eight characters are the date alone; at least one more must follow for the build number.
    if (build.size() <= 8)
        return std::nullopt;
    KRVelkaVersion version;
    version.m_Major = leadingValue(parts[0]);
    version.m_Minor = leadingValue(parts[1]);
    version.m_Patch = leadingValue(parts[2]);
    // Four digits of year, two of month and day: small enough for int.
    const QDate date = lenientDate(leadingValue(QStringView(build).mid(0, 4)), leadingValue(QStringView(build).mid(4, 2)),
                                   leadingValue(QStringView(build).mid(6, 2)));
    version.m_BuildDate = QDateTime(date, QTime(0, 0), Qt::LocalTime);
    version.m_BuildNumber = leadingValue(QStringView(build).mid(8));
    return version;
}

int KRVelkaVersion::compare(const KRVelkaVersion &other) const
{
    // Zero means equal and falls through to the next, less important field.
    if (int c = compareValues(m_Major, other.m_Major))
        return c;
    if (int c = compareValues(m_Minor, other.m_Minor))
        return c;
    if (int c = compareValues(m_Patch, other.m_Patch))
        return c;
    // The date outranks the build number: 201912181 comes after 201912179, since the 18th is later
    // than the 17th whatever the last digit.
    const qint64 mine = m_BuildDate.toSecsSinceEpoch();
    const qint64 theirs = other.m_BuildDate.toSecsSinceEpoch();
    if (mine != theirs)
        return mine < theirs ? -1 : 1;
    return compareValues(m_BuildNumber, other.m_BuildNumber);
}

bool KRVelkaVersion::isLessThan(const KRVelkaVersion *other) const
{
    // Null is tested first because compare() needs a real object; the identity test only saves
    // work, as a value never precedes itself.
    return other && other != this && compare(*other) < 0;
}

bool KRVelkaVersion::isGreaterThan(const KRVelkaVersion *other) const
{
    return other && other != this && compare(*other) > 0;
}

bool KRVelkaVersion::isGreaterThanOrEqualTo(const KRVelkaVersion *other) const
{
    // The same object counts as equal without a comparison; a null argument falls through and
    // gives false.
    if (other == this)
        return true;
    return other && compare(*other) >= 0;
}

bool KRVelkaVersion::isEqual(const KRVelkaVersion *other) const
{
    if (other == this)
        return true;
    return other && m_Major == other->m_Major && m_Minor == other->m_Minor && m_Patch == other->m_Patch
        && m_BuildNumber == other->m_BuildNumber && m_BuildDate == other->m_BuildDate;
}

QString KRVelkaVersion::description() const
{
    const QDate date = m_BuildDate.date();
    // Year, month and day are zero-padded so that create() finds them at fixed positions; the
    // build number is not padded. A text ending in "2019121701" therefore comes back as
    // "201912171".
    return QStringLiteral("%1.%2.%3.%4%5%6%7")
        .arg(m_Major)
        .arg(m_Minor)
        .arg(m_Patch)
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(m_BuildNumber);
}

QVariantMap KRVelkaVersion::archive() const
{
    return {
        {QStringLiteral("major"), m_Major},
        {QStringLiteral("minor"), m_Minor},
        {QStringLiteral("patch"), m_Patch},
        {QStringLiteral("buildNumber"), m_BuildNumber},
        {QStringLiteral("buildDate"), m_BuildDate},
    };
}

std::optional<KRVelkaVersion> KRVelkaVersion::fromArchive(const QVariantMap &archive)
{
    // The order of the keys must match the indexes used below to fill the version.
    static const char *const keys[] = {"major", "minor", "patch", "buildNumber"};
    quint64 values[4] = {};
    for (int i = 0; i < 4; ++i) {
        const QVariant value = archive.value(QString::fromLatin1(keys[i]));
        bool ok = false;
        // A missing key yields an invalid QVariant, whose conversion fails, so an incomplete map
        // is refused instead of being read as zeros.
        values[i] = value.toULongLong(&ok);
        if (!ok)
            return std::nullopt;
    }
    const QDateTime date = archive.value(QStringLiteral("buildDate")).toDateTime();
    if (!date.isValid())
        return std::nullopt;
    KRVelkaVersion version;
    version.m_Major = values[0];
    version.m_Minor = values[1];
    version.m_Patch = values[2];
    version.m_BuildNumber = values[3];
    version.m_BuildDate = date;
    return version;
}

std::optional<KRVelkaVersion> KR::version(const KRBundle &bundle)
{
    return KRVelkaVersion::create(KR::versionString(bundle));
}
