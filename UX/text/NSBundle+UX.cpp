/*
 * Finds a bundle's icon and builds localized strings whose wording depends on a number.
 * localizedFormatStringForKey() leads the second part: it fetches the key's entry from the table,
 * lets expandVariableInFormat() put in the form that pluralCategory() picks for the bundle's
 * language, and then fills in the number. Where an entry or a form is missing, each step falls
 * back to something usable instead of failing. The only shared state is the rule map, built on
 * first use.
 */
#include "UX/text/NSBundle+UX.h"

#include "base/KRSmallFile.h"
#include "UX/text/NSNumber+UX.h"
#include "UX/text/UXBundle.h"
#include "UX/text/UXLocalizedString.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <functional>

namespace {

using Rule = std::function<QString(quint64)>;

// These words are also the keys under which expandVariableInFormat() looks up a form, so their
// spelling must match the tables.
const QString kZero = QStringLiteral("zero");
const QString kOne = QStringLiteral("one");
const QString kTwo = QStringLiteral("two");
const QString kFew = QStringLiteral("few");
const QString kMany = QStringLiteral("many");
const QString kOther = QStringLiteral("other");

// True for 2 to 4, 22 to 24 and 102 to 104, but not for 12 to 14 or 112 to 114, which the second
// test takes out.
bool fewByLastDigit(quint64 n)
{
    return n % 10 >= 2 && n % 10 <= 4 && !(n % 100 >= 12 && n % 100 <= 14);
}

// Localisation code → rule; built once, never changed.
const QHash<QString, Rule> &formMap()
{
    static const QHash<QString, Rule> map = [] {
        QHash<QString, Rule> rules;
        const Rule oneOther = [](quint64 n) { return n == 1 ? kOne : kOther; };
        // Unlike oneOther, this puts 0 with 1.
        const Rule zeroOrOne = [](quint64 n) { return n <= 1 ? kOne : kOther; };
        // 1, 21 and 101 give one, 22 gives few, and 5, 11 and 111 give many.
        const Rule east = [](quint64 n) {
            if (n % 10 == 1 && n % 100 != 11)
                return kOne;
            return fewByLastDigit(n) ? kFew : kMany;
        };
        // Only 1 itself gives one here, so 21 gives many, where the rule above gives one.
        const Rule polish = [](quint64 n) {
            if (n == 1)
                return kOne;
            return fewByLastDigit(n) ? kFew : kMany;
        };
        // Compares the whole number, not its last digit: 3 gives few but 23 gives other.
        const Rule czech = [](quint64 n) {
            if (n == 1)
                return kOne;
            return n >= 2 && n <= 4 ? kFew : kOther;
        };
        // The exact values 0, 1 and 2 are settled first; after them only the last two digits
        // count. So 103 gives few and 111 many, while 100, 101 and 102 are left for other.
        const Rule arabic = [](quint64 n) {
            if (n == 0)
                return kZero;
            if (n == 1)
                return kOne;
            if (n == 2)
                return kTwo;
            if (n % 100 >= 3 && n % 100 <= 10)
                return kFew;
            if (n % 100 >= 11)
                return kMany;
            return kOther;
        };
        const Rule none = [](quint64) { return kOther; };
        for (const char *code : {"en", "de", "kk", "tr", "it", "es"})
            rules.insert(QString::fromLatin1(code), oneOther);
        for (const char *code : {"fr", "pt"})
            rules.insert(QString::fromLatin1(code), zeroOrOne);
        for (const char *code : {"ru", "uk"})
            rules.insert(QString::fromLatin1(code), east);
        rules.insert(QStringLiteral("pl"), polish);
        rules.insert(QStringLiteral("cs"), czech);
        rules.insert(QStringLiteral("ar"), arabic);
        for (const char *code : {"ja", "zh-Hans", "zh-Hant", "ko"})
            rules.insert(QString::fromLatin1(code), none);
        return rules;
    }();
    return map;
}

const QString kFormatKey = QStringLiteral("NSStringLocalizedFormatKey");

} // namespace

namespace UX {

QString appIconPath(const UXBundle &bundle)
{
    const QString file = bundle.infoDictionary().value(QStringLiteral("CFBundleIconFile")).toString();
    if (file.isEmpty())
        return {};
    const QFileInfo info(file);
    const QString suffix = info.suffix();
    // The extra 1 removes the dot: "app.icns" becomes "app" with the suffix "icns". A name without
    // a suffix is passed on whole.
    const QString name = suffix.isEmpty() ? file : file.chopped(suffix.size() + 1);
    return bundle.pathForResource(name, suffix);
}

QImage appIcon(const UXBundle &bundle)
{
    // No icon entry, a file that cannot be read within the 8 MiB limit, and data that does not
    // decode all end in a null image.
    const QString path = appIconPath(bundle);
    const std::optional<QByteArray> bytes =
        path.isEmpty() ? std::nullopt : KR::contentsOfSmallFile(path, 8 * 1024 * 1024, nullptr, KRSmallFileFollowLinks);
    return bytes ? QImage::fromData(*bytes) : QImage();
}

QString currentLocalization(const UXBundle &bundle)
{
    // Needs at least one entry in the list, since constFirst() may not be called on an empty one.
    return bundle.preferredLocalizations().constFirst();
}

std::optional<QVariantMap> localizedStringsDictionaryForTable(const UXBundle &bundle, const QString &table)
{
    return bundle.stringsDictionaryForTable(table);
}

// Codes are matched exactly, and one that is not in the map uses the English rule.
QString pluralCategory(const QString &localization, quint64 n)
{
    const QHash<QString, Rule> &rules = formMap();
    const auto rule = rules.constFind(localization);
    return rule != rules.constEnd() ? (*rule)(n) : rules.value(QStringLiteral("en"))(n);
}

// Expands the first variable only. With "%#@files@ left", the number 3 in "en" and an other form
// of "%@ files", the result is "%@ files left"; the "%@" stays for the caller to fill.
QString expandVariableInFormat(const QString &format, const QVariantMap &entry, const QString &localization,
                               quint64 argument)
{
    static const QRegularExpression variable(QStringLiteral("%#@([^\\r\\n\\x{2028}\\x{2029}]+?)@"));
    const QRegularExpressionMatch match = variable.match(format);
    if (!match.hasMatch())
        return format;
    QString form = QStringLiteral("%@");
    const QVariant forms = entry.value(match.captured(1));
    if (forms.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = forms.toMap();
        // A category the entry does not list falls back to its other form. If that is missing too,
        // or is not a string, the bare "%@" remains and the number appears alone.
        const QVariant chosen = map.value(pluralCategory(localization, argument), map.value(kOther));
        if (chosen.typeId() == QMetaType::QString)
            form = chosen.toString();
    }
    QString result = format;
    result.replace(match.capturedStart(), match.capturedLength(), form);
    return result;
}

QString localizedFormatStringForKey(const UXBundle &bundle, const QString &key, const QString &table,
                                    const UXNumber &argument)
{
    // The key serves as the format itself whenever the table, the entry or its format string is
    // missing.
    QString format = key;
    if (const std::optional<QVariantMap> dictionary = bundle.stringsDictionaryForTable(table)) {
        const QVariant entry = dictionary->value(key);
        if (entry.typeId() == QMetaType::QVariantMap) {
            const QVariantMap map = entry.toMap();
            const QVariant formatKey = map.value(kFormatKey);
            if (formatKey.typeId() == QMetaType::QString)
                format = expandVariableInFormat(formatKey.toString(), map, currentLocalization(bundle),
                                                argument.unsignedLongLongValue());
        }
    }
    // The number goes in as text already localized, which is why the forms hold "%@" and not a
    // numeric placeholder.
    return stringWithFormat(format, localizedStringValue(argument));
}

} // namespace UX
