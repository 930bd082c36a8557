// The string tables against the code: every key the program asks for has
// its text in every shipped language, plural keys have the forms of each
// language, a translation uses the values its key has, and the tables agree
// with each other. The keys are read from the sources (KR/, platform/, UX/,
// app/ and the gallery): the texts written in calls of UX::localizedString
// and UX::localizedStringWithFormat, the texts marked with UX_LOCALIZED_KEY,
// and the core's texts marked for Qt's translation under "Localizable".
#include "KR/vk/NSError+KRComponent.h"
#include "UX/popover/UXPopoverScanPageController.h"
#include "UX/text/UXErrorText.h"
#include "schema/hqagent_appinfo.pb.h"
#include "schema/scan_report.pb.h"
#include "UX/text/UXLocale.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/text/UXPropertyList.h"
#include "UX/text/UXStringsFile.h"
#include "tests/support/TestSupport.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

// English is left out because a key is normally its own English text and needs no entry. Tests
// that need English too add "en" themselves, or look a key up in the "en" table with the key as
// the fallback.
const QStringList kTranslations{QStringLiteral("ru"), QStringLiteral("pt-BR")};

// --- Reading C++ sources -------------------------------------------------------------------

// A C++ text literal's characters (without quotes and prefix) decoded.
QString decodeLiteral(QStringView body)
{
    QString out;
    for (qsizetype i = 0; i < body.size(); ++i) {
        const QChar c = body.at(i);
        // A backslash that is the last character has nothing to escape and is kept as it stands.
        if (c != u'\\' || i + 1 >= body.size()) {
            out.append(c);
            continue;
        }
        const QChar e = body.at(++i);
        switch (e.unicode()) {
        case 'n': out.append(u'\n'); break;
        case 't': out.append(u'\t'); break;
        case 'r': out.append(u'\r'); break;
        case 'u':
        case 'U': {
            const int digits = e == u'u' ? 4 : 8;
            const uint code = body.mid(i + 1, digits).toUInt(nullptr, 16);
            // Going through UTF-32 lets a code point above U+FFFF come out as its surrogate pair.
            out.append(QString::fromUcs4(reinterpret_cast<const char32_t *>(&code), 1));
            i += digits;
            break;
        }
        default: out.append(e); break; // \" \\ \'
        }
    }
    return out;
}

// The source with comments blanked out (literals kept); *mentionsMarker
// tells whether a comment or the code names UX_LOCALIZED_KEY.
QString withoutComments(const QString &source, bool *mentionsMarker)
{
    *mentionsMarker = source.contains(QStringLiteral("UX_LOCALIZED_KEY"));
    QString out;
    out.reserve(source.size());
    qsizetype i = 0;
    const qsizetype n = source.size();
    while (i < n) {
        const QChar c = source.at(i);
        if (c == u'/' && i + 1 < n && source.at(i + 1) == u'/') {
            // The line break itself is not consumed; the next round copies it, so the code after
            // the comment stays on a line of its own.
            while (i < n && source.at(i) != u'\n')
                ++i;
        } else if (c == u'/' && i + 1 < n && source.at(i + 1) == u'*') {
            const qsizetype end = source.indexOf(QStringLiteral("*/"), i + 2);
            // An unclosed comment swallows the rest of the source. A closed one leaves a single
            // space, so that two words with nothing but a comment between them do not grow
            // together.
            i = end < 0 ? n : end + 2;
            out.append(u' ');
        } else if (c == u'"' || c == u'\'') {
            // A literal is copied whole, which keeps a "//" inside a text from being taken for a
            // comment. Stepping two characters over a backslash keeps an escaped quote from ending
            // the literal. Without a closing quote j runs past the end, and mid() cuts the view at
            // the end of the source.
            qsizetype j = i + 1;
            while (j < n && source.at(j) != c)
                j += source.at(j) == u'\\' ? 2 : 1;
            out.append(QStringView(source).mid(i, j + 1 - i));
            i = j + 1;
        } else {
            out.append(c);
            ++i;
        }
    }
    return out;
}

// The texts of the literals in an expression, adjacent literals joined.
QStringList literalsIn(QStringView expression)
{
    QStringList texts;
    QString current;
    // Kept apart from current because an empty literal is a text as well: current is empty both
    // for it and for no literal at all.
    bool inRun = false;
    qsizetype i = 0;
    while (i < expression.size()) {
        const QChar c = expression.at(i);
        // Literals with nothing but space between them add to one run, as the compiler joins them.
        // In QStringLiteral("Joined " "text") the closing parenthesis ends the run and yields
        // "Joined text"; in a ? "x" : "y" the colon ends the first run, so two texts come out.
        if (c == u'"') {
            qsizetype j = i + 1;
            while (j < expression.size() && expression.at(j) != u'"')
                j += expression.at(j) == u'\\' ? 2 : 1;
            current += decodeLiteral(expression.mid(i + 1, j - i - 1));
            inRun = true;
            i = j + 1;
            continue;
        }
        if (c == u'\'') { // a character literal: skip it
            qsizetype j = i + 1;
            while (j < expression.size() && expression.at(j) != u'\'')
                j += expression.at(j) == u'\\' ? 2 : 1;
            i = j + 1;
        } else if (!c.isSpace()) {
            if (inRun)
                texts.append(current);
            current.clear();
            inRun = false;
            ++i;
        } else {
            ++i;
        }
    }
    // An expression may end with its literal, as the argument "Scan %@" does. No character follows
    // to close that run, so it is added here.
    if (inRun)
        texts.append(current);
    return texts;
}

// The arguments of the call whose "(" is at open, split at the commas of
// its own depth.
QList<QStringView> callArguments(const QString &code, qsizetype open)
{
    // The views point into code, which must outlive the list. Commas inside nested brackets do not
    // split: f(a, g(b, c)) gives "a" and " g(b, c)".
    QList<QStringView> arguments;
    int depth = 0;
    qsizetype start = open + 1;
    qsizetype i = open + 1;
    for (; i < code.size(); ++i) {
        const QChar c = code.at(i);
        // Literals are stepped over whole, so the comma in "Cannot connect, try again." splits
        // nothing and a bracket in a text leaves the depth alone. i stops on the closing quote and
        // the loop's step passes it.
        if (c == u'"' || c == u'\'') {
            qsizetype j = i + 1;
            while (j < code.size() && code.at(j) != c)
                j += code.at(j) == u'\\' ? 2 : 1;
            i = j;
        } else if (c == u'(' || c == u'[' || c == u'{') {
            ++depth;
        } else if (c == u')' || c == u']' || c == u'}') {
            // At depth 0 this is the bracket that closes the call itself.
            if (depth == 0)
                break;
            --depth;
        } else if (c == u',' && depth == 0) {
            arguments.append(QStringView(code).mid(start, i - start));
            start = i + 1;
        }
    }
    // The last argument has no comma after it. It is added even when empty, so the list holds at
    // least one view and constFirst() is valid for a call without arguments.
    arguments.append(QStringView(code).mid(start, i - start));
    return arguments;
}

// scanSource adds to this and clears nothing, so one object can take in a whole source tree. When
// several files name a key, the first one scanned is kept, because emplace leaves an existing
// entry as it is.
struct SourceKeys
{
    std::map<QString, QString> plain;    // key → a file that asks for it
    std::map<QString, QString> plural;   // localizedStringWithFormat keys
    QStringList unmarkedCalls;           // calls whose keys cannot be read
};

// Runs the pattern over the code without comments and reads the arguments of each match. The
// literals of the key argument become keys; a call without any goes to unmarkedCalls, unless it is
// a declaration or the file marks its keys where they are written.
void scanSource(const QString &file, const QString &source, SourceKeys &keys)
{
    // The interface's look-ups, and Qt's translation marks of the layers
    // below it, which the string tables answer under the context "Localizable"
    // (UXStringTableTranslator).
    static const QRegularExpression call(QStringLiteral(
        "\\b(localizedString|localizedStringWithFormat|UX_LOCALIZED_KEY|QT_TRANSLATE_NOOP|QCoreApplication::translate)"
        "\\s*\\("));
    bool mentionsMarker = false;
    const QString code = withoutComments(source, &mentionsMarker);
    // Taken from the code without comments, so naming QT_TRANSLATE_NOOP in a comment does not
    // excuse a file. For UX_LOCALIZED_KEY a comment is enough, because that flag comes from the
    // raw source.
    const bool marksForQt = code.contains(QStringLiteral("QT_TRANSLATE_NOOP"));
    // The pattern wants the "(" after the name, with at most spaces between, so
    // localizedStringValue(3) does not match, and localizedStringWithFormat is found under its
    // full name although localizedString comes first among the alternatives.
    for (auto it = call.globalMatch(code); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString function = match.captured(1);
        // The pattern ends with the parenthesis, so the last matched character is the "(" that
        // callArguments expects.
        const QList<QStringView> arguments = callArguments(code, match.capturedEnd() - 1);
        const bool qtMark = function == u"QT_TRANSLATE_NOOP" || function == u"QCoreApplication::translate";
        QStringView argument = arguments.constFirst();
        if (qtMark) {
            // Qt's marks take the context first and the text second. The context must be exactly
            // the literal "Localizable"; otherwise the call is reported and its text is not taken,
            // so translate("Errors", "Scan timeout") adds no key.
            if (literalsIn(arguments.constFirst()) != QStringList{QStringLiteral("Localizable")} ||
                arguments.size() < 2) {
                keys.unmarkedCalls.append(QStringLiteral("%1: %2(%3): only the context \"Localizable\" is looked up")
                                              .arg(file, function, arguments.constFirst().trimmed().toString()));
                continue;
            }
            argument = arguments.at(1);
        }
        const QStringList texts = literalsIn(argument);
        const bool plural = function == u"localizedStringWithFormat";
        if (texts.isEmpty()) {
            // A declaration or definition of the functions themselves.
            if (argument.trimmed().startsWith(u"const ") || argument.trimmed().isEmpty())
                continue;
            // The flags hold for the whole file: one mark in it lets its look-ups through
            // variables pass. The first test shows both sides, with kTitles[i] reported in a.cpp
            // and accepted in b.cpp.
            const bool marked = qtMark ? marksForQt : mentionsMarker || function == u"UX_LOCALIZED_KEY";
            if (!marked)
                keys.unmarkedCalls.append(
                    QStringLiteral("%1: %2(%3)").arg(file, function, argument.trimmed().toString()));
            continue;
        }
        // A conditional argument can ask for either of its texts, so each becomes a key of its
        // own.
        for (const QString &text : texts)
            (plural ? keys.plural : keys.plain).emplace(text, file);
    }
}

const SourceKeys &sourceKeys()
{
    // Built on first use and then shared by the tests of this process, so the source tree is
    // walked once.
    static const SourceKeys keys = [] {
        SourceKeys result;
        // The program's layers, and the gallery, which shows the program's texts.
        for (const char *folder : {"KR", "platform", "UX", "app", "tools/gallery"}) {
            QDirIterator it(KRTest::sourceDir() + QLatin1Char('/') + QLatin1String(folder),
                            {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                QFile file(path);
                if (!file.open(QIODevice::ReadOnly))
                    continue;
                // The size plus one drops the source directory and the slash after it, so failures
                // name a file as "UX/text/UXLocale.h".
                scanSource(path.mid(KRTest::sourceDir().size() + 1), QString::fromUtf8(file.readAll()), result);
            }
        }
        return result;
    }();
    return keys;
}

// --- The shipped tables (the compiled-in resources the program reads) ----------------------

struct Tables
{
    QHash<QString, QString> strings;
    // Each key leads to a dictionary with the format and, under the name of the format's variable,
    // the plural forms.
    QVariantMap plurals;
};

std::optional<Tables> tablesOf(const QString &localization, QString *error)
{
    const QString folder = QStringLiteral(":/Resources/%1.lproj/").arg(localization);
    Tables tables;
    QFile strings(folder + QStringLiteral("Localizable.strings"));
    // A table that cannot be opened is no error and stays empty; contents that cannot be parsed
    // fail the language. A missing file therefore shows up later, as keys without a text.
    if (strings.open(QIODevice::ReadOnly)) {
        const auto read = UXStringsFile::read(strings.readAll(), error);
        if (!read)
            return std::nullopt;
        tables.strings = *read;
    }
    QFile plurals(folder + QStringLiteral("Localizable.stringsdict"));
    if (plurals.open(QIODevice::ReadOnly)) {
        const auto read = UXPropertyList::read(plurals.readAll(), error);
        if (!read || read->typeId() != QMetaType::QVariantMap)
            return std::nullopt;
        tables.plurals = read->toMap();
    }
    return tables;
}

const Tables &tables(const QString &localization)
{
    // std::map keeps references valid while other languages are added, so a test may hold one
    // language's tables and load another's. Loops that call tables() for both begin and end also
    // rely on getting the same object.
    static std::map<QString, Tables> loaded;
    auto it = loaded.find(localization);
    if (it == loaded.end()) {
        QString error;
        const std::optional<Tables> read = tablesOf(localization, &error);
        EXPECT_TRUE(read.has_value()) << localization.toStdString() << ": " << error.toStdString();
        // A language that failed to load is kept as empty tables, so its loading error is reported
        // once and the returned reference is still valid.
        it = loaded.emplace(localization, read.value_or(Tables{})).first;
    }
    return it->second;
}

// The argument positions a text uses: "%@" in order, "%N$@" as numbered, and
// named "%{NAME}%" fields.
std::set<QString> placeholders(const QString &text)
{
    // "%%" is an alternative of its own so that its second percent sign cannot start a
    // placeholder: "100%%" uses no value.
    static const QRegularExpression pattern(QStringLiteral("%(%|@|(\\d+)\\$@|\\{[A-Z_]+\\}%)"));
    std::set<QString> used;
    // Bare "%@" count up from 1, so "%@ rule %@" gives {1, 2}, and so does a translation that
    // writes %2$@ before %1$@. The word order is free, the values used are not.
    int next = 1;
    for (auto it = pattern.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(1) == u"%")
            continue;
        if (m.captured(1) == u"@")
            used.insert(QString::number(next++));
        else if (m.hasCaptured(2) && !m.captured(2).isEmpty())
            used.insert(m.captured(2));
        else
            used.insert(m.captured(1));
    }
    return used;
}

QString describe(const std::set<QString> &set)
{
    // A set is sorted, so equal sets give equal strings and a mismatch prints as, say, "1,2"
    // against "1".
    return QStringList(set.begin(), set.end()).join(QLatin1Char(','));
}

// The forms a language needs for whole numbers.
QStringList neededForms(const QString &localization)
{
    // In Russian 1 and 21 take "one", 2 to 4 "few", 0 and 5 to 20 "many". "other" serves fractions
    // there, which whole counts do not need.
    if (localization == u"ru")
        return {QStringLiteral("one"), QStringLiteral("few"), QStringLiteral("many")};
    return {QStringLiteral("one"), QStringLiteral("other")};
}

} // namespace

TEST(StringTables, TheSourcesAreReadAsTheCompilerReadsThem)
{
    SourceKeys keys;
    scanSource(QStringLiteral("a.cpp"), QStringLiteral(R"(
        // UX::localizedString("In a comment")
        label->setTitle(UX::localizedString("Scan %@", path));
        x = UX::localizedString(QStringLiteral("Joined "
                                               "text\u2026\n"));
        y = UX::localizedString(several ? QStringLiteral("Threats") : u"Threat", {a, b});
        z = UX::localizedStringWithFormat("%@ files", count);
        v = UX::localizedStringValue(3);
        w = UX::localizedString(QString::fromLatin1(kTitles[i]));
        /* UX::localizedString("Blocked") */
    )"),
               keys);
    std::set<QString> plain;
    for (const auto &[key, file] : keys.plain)
        plain.insert(key);
    EXPECT_EQ(plain, (std::set<QString>{QStringLiteral("Scan %@"), QStringLiteral("Joined text\u2026\n"),
                                        QStringLiteral("Threats"), QStringLiteral("Threat")}));
    ASSERT_EQ(keys.plural.size(), 1u);
    EXPECT_EQ(keys.plural.begin()->first, QStringLiteral("%@ files"));
    // A key the scan cannot read is reported unless the file marks its keys.
    ASSERT_EQ(keys.unmarkedCalls.size(), 1);
    EXPECT_TRUE(keys.unmarkedCalls.first().contains(QStringLiteral("kTitles"))) << keys.unmarkedCalls.first().toStdString();

    SourceKeys marked;
    scanSource(QStringLiteral("b.cpp"), QStringLiteral(R"(
        const char *const kTitles[] = {UX_LOCALIZED_KEY("Files"), UX_LOCALIZED_KEY("Sites")};
        w = UX::localizedString(QString::fromLatin1(kTitles[i]));
    )"),
               marked);
    // Both keys come from the marks in the array; the call through kTitles[i] adds none and is
    // accepted.
    EXPECT_TRUE(marked.unmarkedCalls.isEmpty());
    EXPECT_EQ(marked.plain.size(), 2u);

    // The core's texts, marked for Qt's translation; another context is never looked up.
    SourceKeys core;
    scanSource(QStringLiteral("c.cpp"), QStringLiteral(R"(
        constexpr Text kTexts[] = {{1, QT_TRANSLATE_NOOP("Localizable", "Cannot connect, "
                                                                        "try again.")}};
        return QCoreApplication::translate("Localizable", text.text);
        y = QCoreApplication::translate("Localizable", "Scan timeout");
    )"),
               core);
    EXPECT_TRUE(core.unmarkedCalls.isEmpty()) << core.unmarkedCalls.join(u'\n').toStdString();
    std::set<QString> coreKeys;
    for (const auto &[key, file] : core.plain)
        coreKeys.insert(key);
    EXPECT_EQ(coreKeys, (std::set<QString>{QStringLiteral("Cannot connect, try again."), QStringLiteral("Scan timeout")}));
    SourceKeys unmarkedCore;
    scanSource(QStringLiteral("d.cpp"), QStringLiteral(R"(
        a = QCoreApplication::translate("Localizable", kTitles[i]);
        b = QCoreApplication::translate("Errors", "Scan timeout");
    )"),
               unmarkedCore);
    // The first call has no literal and its file no QT_TRANSLATE_NOOP; the second has a literal
    // but a foreign context.
    EXPECT_EQ(unmarkedCore.unmarkedCalls.size(), 2);
    EXPECT_TRUE(unmarkedCore.plain.empty());

    EXPECT_EQ(placeholders(QStringLiteral("%@ rule %@ countered")), (std::set<QString>{"1", "2"}));
    EXPECT_EQ(placeholders(QStringLiteral("Правило %2$@ для %1$@, 100%%")), (std::set<QString>{"1", "2"}));
    EXPECT_EQ(placeholders(QStringLiteral("%{APP_NAME}% wants")), (std::set<QString>{"{APP_NAME}%"}));
}

TEST(StringTables, EveryKeyTheCodeAsksForIsReadable)
{
    const SourceKeys &keys = sourceKeys();
    // Without this lower bound a wrong source directory would give empty maps, and the tests that
    // loop over the keys would pass without checking anything.
    EXPECT_GT(keys.plain.size(), 100u) << "the sources were not found under " << KRTest::sourceDir().toStdString();
    for (const QString &call : keys.unmarkedCalls)
        ADD_FAILURE() << call.toStdString()
                      << ": mark the keys this call passes with UX_LOCALIZED_KEY where they are written";
}

TEST(StringTables, EveryKeyHasItsTextInEveryLanguage)
{
    const SourceKeys &keys = sourceKeys();
    for (const QString &language : kTranslations) {
        const Tables &table = tables(language);
        for (const auto &[key, file] : keys.plain) {
            // Presence is enough here; a text that is there but blank fails in
            // TheLanguagesHaveTheSameKeysAndEachTranslationUsesItsValues.
            if (!table.strings.contains(key))
                ADD_FAILURE() << language.toStdString() << " has no text for \"" << key.toStdString()
                              << "\" (" << file.toStdString() << ")";
        }
    }
}

TEST(StringTables, EveryPluralKeyHasTheFormsOfEveryLanguage)
{
    const SourceKeys &keys = sourceKeys();
    // English is included: a key such as "%@ files" is no correct text for a count of 1, so it
    // needs forms as well.
    for (const QString &language : QStringList{QStringLiteral("en")} + kTranslations) {
        const Tables &table = tables(language);
        for (const auto &[key, file] : keys.plural) {
            // An absent key gives an empty map, hence an empty format and no match, which is how a
            // missing entry gets reported.
            const QVariantMap entry = table.plurals.value(key).toMap();
            const QString format = entry.value(QStringLiteral("NSStringLocalizedFormatKey")).toString();
            // A format such as "%#@files@" names a variable; the captured "files" is then the key
            // under which the entry holds its forms.
            static const QRegularExpression variable(QStringLiteral("%#@(.+?)@"));
            const QRegularExpressionMatch match = variable.match(format);
            if (!match.hasMatch()) {
                ADD_FAILURE() << language.toStdString() << " has no plural entry for \"" << key.toStdString()
                              << "\" (" << file.toStdString() << ")";
                continue;
            }
            const QVariantMap forms = entry.value(match.captured(1)).toMap();
            for (const QString &form : neededForms(language)) {
                const QString text = forms.value(form).toString();
                // A missing form reads as an empty text and fails here too.
                EXPECT_TRUE(text.contains(QStringLiteral("%@")))
                    << language.toStdString() << " \"" << key.toStdString() << "\" lacks the form " << form.toStdString();
            }
        }
    }
}

TEST(StringTables, TheLanguagesHaveTheSameKeysAndEachTranslationUsesItsValues)
{
    // The union of the translations' keys. Comparing each language with it reports a key that is
    // missing on either side, even one that the code does not ask for.
    std::set<QString> allStrings;
    std::set<QString> allPlurals;
    for (const QString &language : kTranslations) {
        for (auto it = tables(language).strings.cbegin(); it != tables(language).strings.cend(); ++it)
            allStrings.insert(it.key());
        for (auto it = tables(language).plurals.cbegin(); it != tables(language).plurals.cend(); ++it)
            allPlurals.insert(it.key());
    }
    for (const QString &language : kTranslations) {
        const Tables &table = tables(language);
        for (const QString &key : allStrings) {
            if (!table.strings.contains(key)) {
                ADD_FAILURE() << language.toStdString() << " lacks \"" << key.toStdString()
                              << "\", which another language has";
                continue;
            }
            const QString text = table.strings.value(key);
            EXPECT_FALSE(text.trimmed().isEmpty()) << language.toStdString() << " \"" << key.toStdString() << "\"";
            // A key that is not the English text itself ("velka-product-name") has none to compare.
            if (!key.contains(u' ') && !key.contains(u'%'))
                continue;
            // The English table can replace the wording of a key, so its text is compared when
            // there is one, and the key itself otherwise.
            const QString english = tables(QStringLiteral("en")).strings.value(key, key);
            EXPECT_EQ(describe(placeholders(text)), describe(placeholders(english)))
                << language.toStdString() << " \"" << key.toStdString() << "\" = \"" << text.toStdString() << "\"";
        }
        for (const QString &key : allPlurals)
            EXPECT_TRUE(table.plurals.contains(key))
                << language.toStdString() << " lacks the plural entry \"" << key.toStdString() << "\"";
    }
}

namespace {

// The interface in one language for the scope of a test.
struct LanguageScope
{
    // The number format is held at en_US whatever the language, so counts are grouped alike:
    // "2,500" in English and "1,001" in Russian. The settings are global, so scopes must not
    // overlap: the end of one resets them for both.
    explicit LanguageScope(const QString &language)
    {
        UXLocale::setPreferredLanguages({language});
        UXLocale::setCurrentLocale(QLocale(QStringLiteral("en_US")));
    }
    ~LanguageScope() { UXLocale::reset(); }
};

} // namespace

TEST(ShownTexts, NameTheComputerNeverAMacAndReadCorrectly)
{
    static const QRegularExpression platform(QStringLiteral("\\bMac\\b|macOS|Mac OS"));
    const SourceKeys &keys = sourceKeys();
    for (const QString &language : {QStringLiteral("en"), QStringLiteral("ru"), QStringLiteral("pt-BR")}) {
        LanguageScope scope(language);
        for (const auto &[key, file] : keys.plain) {
            if (key.startsWith(u"http")) // addresses are not read as text
                continue;
            const QString shown = UX::localizedString(key);
            EXPECT_FALSE(platform.match(shown).hasMatch())
                << language.toStdString() << ": \"" << shown.toStdString() << "\" (" << file.toStdString() << ")";
        }
        for (const auto &[key, file] : keys.plural) {
            const QString shown = UX::localizedStringWithFormat(key, 2);
            EXPECT_FALSE(platform.match(shown).hasMatch()) << language.toStdString() << ": " << shown.toStdString();
        }
    }
    // The keys stay as the code writes them; the English shown reads correctly.
    LanguageScope english(QStringLiteral("en"));
    // The keys are given with their misspellings, such as "complite"; correcting one here would
    // look up a different key.
    const struct
    {
        const char *key;
        const char *shown;
    } cases[] = {
        {"Scan Your Mac", "Scan Your Computer"},
        {"It can harm your Mac.", "It can harm your computer."},
        {"Velka has detected new threats. To protect your Mac, neutralize all the threats.",
         "Velka has detected new threats. To protect your computer, neutralize all the threats."},
        {"Virus databases are out of date. Computer security might be at risk. To protect your Mac, update virus "
         "dtabases.",
         "Virus databases are out of date. Computer security might be at risk. To protect your computer, update virus "
         "databases."},
        {"An error occured. Please check your\nInternet connection (%@).",
         "An error occurred. Please check your\nInternet connection (%@)."},
        {"Scan complite", "Scan complete"},
        {"Allways", "Always"},
        {"velka-product-name", "Velka"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(UX::localizedString(QString::fromUtf8(c.key)).toStdString(), std::string(c.shown));
}

TEST(ShownTexts, CountsInSentencesTakeTheFormsOfTheirLanguage)
{
    // The noun follows the total, not the processed count. In Russian 21 and 1,001 take the form
    // of 1, while 12 and 111 do not, because numbers ending in 11 to 14 take "many". The verb
    // agrees as well: 21 * 60 seconds is 21 minutes, "Осталась 21 минута". The leading space of
    // the remaining time is part of the text.
    const struct
    {
        const char *language;
        qint64 processed;
        qint64 total;
        const char *files;     // the scan page's count
        double seconds;        // the remaining time
        const char *remaining;
    } cases[] = {
        {"en", 1, 1, "1 from 1 file", 60, " 1 min remaining"},
        {"en", 0, 2500, "0 from 2,500 files", 7200, " 2 hr remaining"},
        {"ru", 1, 1, "1 из 1 файла", 60, " Осталась 1 минута"},
        {"ru", 2, 3, "2 из 3 файлов", 120, " Осталось 2 минуты"},
        {"ru", 5, 21, "5 из 21 файла", 21 * 60, " Осталась 21 минута"},
        {"ru", 7, 12, "7 из 12 файлов", 12 * 60, " Осталось 12 минут"},
        {"ru", 0, 104, "0 из 104 файлов", 5 * 60, " Осталось 5 минут"},
        {"ru", 3, 111, "3 из 111 файлов", 3600, " Остался 1 час"},
        {"ru", 3, 1001, "3 из 1,001 файла", 4 * 3600, " Осталось 4 часа"},
        {"ru", 3, 5, "3 из 5 файлов", 11 * 3600, " Осталось 11 часов"},
        {"pt-BR", 1, 1, "1 de 1 arquivo", 60, " Falta 1 min"},
        {"pt-BR", 0, 0, "0 de 0 arquivos", 3 * 3600, " Faltam 3 h"},
    };
    for (const auto &c : cases) {
        LanguageScope scope(QString::fromLatin1(c.language));
        EXPECT_EQ(UXPopoverScanProgressPageController::progressTitle(c.processed, c.total).toStdString(),
                  std::string(c.files))
            << c.language;
        EXPECT_EQ(UXScanTitle::remainingTime(c.seconds).toStdString(), std::string(c.remaining)) << c.language;
    }
}

TEST(ShownTexts, TheComponentsErrorsAreSaidInTheUsersLanguage)
{
    // Says which of the three KR functions turns the code into an error; a bare number does not
    // tell which family it belongs to.
    enum Kind { Result, Scan, Agent };
    const struct
    {
        const char *language;
        Kind kind;
        int code;
        const char *shown;
    } cases[] = {
        {"ru", Agent, vk::HQ_BAD_CREDENTIALS, "Сервер централизованной защиты отклонил подключение."},
        {"pt-BR", Agent, vk::HQ_BAD_CREDENTIALS, "Conexão recusada pelo servidor de proteção central."},
        {"ru", Scan, vk::SE_PASSWORD_PROTECTED, "Архив защищён паролем"},
        {"pt-BR", Result, vk::EC_PERMISSION_DENIED, "Privilégios insuficientes"},
        {"en", Agent, vk::HQ_BAD_PUBLIC_KEY, "Invalid public key."},
        // Codes without words keep their names, which the screens replace.
        {"ru", Result, vk::EC_NO_MEMORY, "VLKErrorCode_EcNoMemory"},
    };
    for (const auto &c : cases) {
        LanguageScope scope(QString::fromLatin1(c.language));
        const KRError error = c.kind == Result ? KR::errorWithVKErrorCode(c.code)
                              : c.kind == Scan ? KR::errorWithVKScanError(c.code)
                                               : KR::errorWithVKHQError(c.code);
        EXPECT_EQ(error.localizedDescription().toStdString(), std::string(c.shown)) << c.language << " " << c.code;
    }
    LanguageScope russian(QStringLiteral("ru"));
    // localizedErrorText adds the code's number to the words. For EC_NO_MEMORY, which the table
    // above shows described by a bare name, it puts general words in place of the name.
    EXPECT_EQ(UX::localizedErrorText(KR::errorWithVKScanError(vk::SE_READ_ERROR)).toStdString(),
              "Ошибка чтения файла (ошибка 7)");
    EXPECT_EQ(UX::localizedErrorText(KR::errorWithVKErrorCode(vk::EC_NO_MEMORY)).toStdString(),
              "Произошла непредвиденная ошибка (ошибка 21)");
}
