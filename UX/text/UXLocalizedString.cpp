/*
 * Looks keys up in the main bundle and puts values into the text found. The overloads with values
 * translate first and substitute afterwards, so the translation decides where the placeholders
 * stand. Substitution ends in the list form of stringWithFormat(), one pass from left to right in
 * which an inserted value is not scanned again. Plural forms go through
 * localizedFormatStringForKey() instead.
 */
#include "UX/text/UXLocalizedString.h"

#include "UX/text/NSBundle+UX.h"
#include "UX/text/UXBundle.h"

// The keys come from the callers: written in the call or marked with UX_LOCALIZED_KEY.
namespace UX {

QString localizedString(const QString &key)
{
    return UXBundle::mainBundle().localizedStringForKey(key);
}

QString localizedString(const QString &key, const QString &value)
{
    return stringWithFormat(localizedString(key), value);
}

QString localizedString(const QString &key, const QStringList &values)
{
    return stringWithFormat(localizedString(key), values);
}

QString stringWithFormat(const QString &format, const QString &value)
{
    return stringWithFormat(format, QStringList{value});
}

QString stringWithFormat(const QString &format, const QStringList &values)
{
    QString result;
    result.reserve(format.size());
    qsizetype nextValue = 0;
    qsizetype i = 0;
    const qsizetype size = format.size();
    while (i < size) {
        const QChar c = format.at(i);
        if (c != QLatin1Char('%') || i + 1 >= size) {
            result.append(c);
            ++i;
            continue;
        }
        const QChar next = format.at(i + 1);
        if (next == QLatin1Char('%')) {
            result.append(QLatin1Char('%'));
            i += 2;
            continue;
        }
        if (next == QLatin1Char('@')) {
            if (nextValue < values.size())
                result.append(values.at(nextValue));
            else
                result.append(QStringView(format).mid(i, 2));
            // Counts even when the value was missing. The "%N$@" form leaves this counter alone,
            // so "%2$@ %@" with the values a and b gives "b a".
            ++nextValue;
            i += 2;
            continue;
        }
        // "%N$@"
        qsizetype j = i + 1;
        while (j < size && format.at(j).isDigit() && format.at(j).unicode() < 128)
            ++j;
        if (j > i + 1 && j + 1 < size && format.at(j) == QLatin1Char('$') && format.at(j + 1) == QLatin1Char('@')) {
            bool ok = false;
            const qsizetype position = QStringView(format).mid(i + 1, j - i - 1).toLongLong(&ok);
            if (ok && position >= 1 && position <= values.size()) {
                result.append(values.at(position - 1));
                i = j + 2;
                continue;
            }
        }
        // No placeholder after all: only the "%" is copied and the characters behind it are read
        // as plain text, so "%5$@" with two values comes out unchanged.
        result.append(c);
        ++i;
    }
    return result;
}

QString localizedStringWithFormat(const QString &key, const UXNumber &argument)
{
    return localizedFormatStringForKey(UXBundle::mainBundle(), key, QString(), argument);
}

} // namespace UX
