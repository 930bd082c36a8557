/*
 * Checks how interface texts are looked up, given a plural form and filled with values. The first
 * tests run tables of cases through functions that need no bundle: placeholder filling, plural
 * categories and the choice of a language. The next ones set preferred languages and a QLocale
 * through LocaleScope and read the main bundle's tables. The last ones write small bundles to a
 * folder to reach missing, broken and changed tables. The preferred languages decide table and
 * plural rule, while the QLocale decides how digits are written, so a test of formatted numbers
 * depends on both.
 */
#include "TextTestSupport.h"

#include "UX/text/NSBundle+UX.h"
#include "UX/text/UXBundle.h"
#include "UX/text/UXLocalizedString.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

using namespace UXTextTest;

namespace {

struct FormatCase
{
    const char *format;
    QStringList values;
    const char *expected;
};

TEST(UXStringWithFormat, PutsValuesInPlaceOfPlaceholdersOnly)
{
    // Two less obvious rows: in "%%@ stays" the "%%" is taken first and gives "%", so the "@"
    // after it is plain text and "x" goes unused. In "%3$@ %0$@ %1$" positions count from 1, so
    // with two values 3 and 0 name nothing, and "%1$" has no "@"; all three stay as written.
    const FormatCase cases[] = {
        {"Scanning %@", {"/tmp/a"}, "Scanning /tmp/a"},
        {"%@", {"x"}, "x"},
        {"100%% done", {"x"}, "100% done"},
        {"%%@ stays", {"x"}, "%@ stays"},
        // A translation is not a printf format: other conversions are text.
        {"%d of %@ (%s) %n %x %", {"5"}, "%d of 5 (%s) %n %x %"},
        // Only as many placeholders as values.
        {"%@ and %@", {"a"}, "a and %@"},
        {"%@ and %@", {"a", "b"}, "a and b"},
        // A value is put in as it stands, never read again.
        {"[%@] %@", {"%@ 100%%", "b"}, "[%@ 100%%] b"},
        {"%1$@ from %2$@ files", {"3", "1,000"}, "3 from 1,000 files"},
        {"%2$@ / %1$@", {"a", "b"}, "b / a"},
        {"%3$@ %0$@ %1$", {"a", "b"}, "%3$@ %0$@ %1$"},
        {"", {"a"}, ""},
    };
    for (const FormatCase &c : cases)
        EXPECT_EQ(UX::stringWithFormat(QString::fromUtf8(c.format), c.values), QString::fromUtf8(c.expected))
            << c.format;
    // A single string passed without a list acts as a list of one: it fills the first placeholder
    // and leaves the second.
    EXPECT_EQ(UX::stringWithFormat(QStringLiteral("%@ %@"), QStringLiteral("one")), QStringLiteral("one %@"));
}

struct PluralCase
{
    const char *localization;
    quint64 n;
    const char *category;
};

TEST(UXPluralCategory, FollowsTheRuleOfEachLocalization)
{
    // Russian looks at the last digit but excepts 11 to 14: 21 and 101 are "one", 11 and 111
    // "many", 22 "few", 12 "many". Polish "one" is 1 itself, so 21 is "many"; Czech "few" stops at
    // 4, so 22 is "other". Arabic looks at the last two digits: 103 counts as 3, while 100 to 102
    // are "other". The largest quint64 ends in 15 and gives "many" if it is kept unsigned.
    const PluralCase cases[] = {
        {"ru", 1, "one"},    {"ru", 21, "one"},    {"ru", 101, "one"},   {"ru", 2, "few"},     {"ru", 3, "few"},
        {"ru", 4, "few"},    {"ru", 22, "few"},    {"ru", 104, "few"},   {"ru", 0, "many"},    {"ru", 5, "many"},
        {"ru", 11, "many"},  {"ru", 12, "many"},   {"ru", 14, "many"},   {"ru", 111, "many"},  {"ru", 112, "many"},
        {"uk", 21, "one"},   {"uk", 13, "many"},   {"pl", 1, "one"},     {"pl", 21, "many"},   {"pl", 22, "few"},
        {"pl", 12, "many"},  {"pl", 0, "many"},    {"cs", 1, "one"},     {"cs", 4, "few"},     {"cs", 22, "other"},
        {"ar", 0, "zero"},   {"ar", 1, "one"},     {"ar", 2, "two"},     {"ar", 3, "few"},     {"ar", 103, "few"},
        {"ar", 11, "many"},  {"ar", 99, "many"},   {"ar", 100, "other"}, {"ar", 101, "other"}, {"ar", 102, "other"},
        {"fr", 0, "one"},    {"fr", 1, "one"},     {"fr", 2, "other"},   {"pt", 0, "one"},     {"en", 0, "other"},
        {"en", 1, "one"},    {"de", 2, "other"},   {"tr", 1, "one"},     {"kk", 1, "one"},     {"it", 1, "one"},
        {"es", 1000000, "other"}, {"ja", 1, "other"}, {"zh-Hans", 1, "other"}, {"zh-Hant", 1, "other"},
        {"ko", 1, "other"},
        // Localizations without a rule of their own take English's.
        {"pt-BR", 0, "other"}, {"pt-BR", 1, "one"}, {"en-GB", 1, "one"}, {"xx", 0, "other"},
        {"ru", 18446744073709551615ull, "many"},
    };
    for (const PluralCase &c : cases)
        EXPECT_EQ(UX::pluralCategory(QString::fromLatin1(c.localization), c.n), QString::fromLatin1(c.category))
            << c.localization << " " << c.n;
}

TEST(UXBundleLocalizations, PicksTheFirstPreferredLanguageThatIsShipped)
{
    // Matches come back in the order of the preferences but in the spelling of the shipped list:
    // "pt_br" gives "pt-BR". A longer tag may lose its end, so "zh-Hans-CN" finds "zh-Hans" and
    // "en-GB" finds "en". It does not move sideways: "pt-PT" finds nothing although "pt-BR" is
    // there.
    const QStringList shipped{"en", "pt-BR", "ru", "zh-Hans"};
    struct Case
    {
        QStringList preferences;
        QStringList expected;
    } cases[] = {
        {{"ru-RU", "en-US"}, {"ru", "en"}},
        {{"pt-BR"}, {"pt-BR"}},
        {{"pt_br"}, {"pt-BR"}},
        {{"pt-PT", "fr"}, {}},
        {{"zh-Hans-CN"}, {"zh-Hans"}},
        {{"en-GB", "ru"}, {"en", "ru"}},
        {{"C"}, {}},
        {{}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(UXBundle::preferredLocalizationsFromArray(shipped, c.preferences), c.expected) << c.preferences.join(',').toStdString();

    // An empty match list is not the end of the lookup: currentLocalization still answers "en"
    // when no preferred language is shipped.
    LocaleScope scope({"pt-PT"}, QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(UX::currentLocalization(UXBundle::mainBundle()), QStringLiteral("en"));
}

TEST(UXLocalizedStringWithFormat, ChoosesRussianFormsFromTheShippedTable)
{
    LocaleScope scope({"ru-RU", "en-US"}, QLocale(QLocale::Russian, QLocale::Russia));
    // Stops the test if another language is current, since each text below would then fail for a
    // reason that has nothing to do with plurals.
    ASSERT_EQ(UX::currentLocalization(UXBundle::mainBundle()), QStringLiteral("ru"));
    const std::pair<int, const char *> cases[] = {
        {0, "0 угроз"},   {1, "1 угроза"},   {2, "2 угрозы"},   {5, "5 угроз"},
        {11, "11 угроз"}, {21, "21 угроза"}, {22, "22 угрозы"}, {111, "111 угроз"},
    };
    // The number picks the category, the category picks the form, and the number is then put into
    // that form: 21 is "one", so the result is "21 угроза", while 11 is "many" and gives "11
    // угроз".
    for (const auto &[n, expected] : cases)
        EXPECT_EQ(UX::localizedStringWithFormat(QStringLiteral("%@ threats"), n), QString::fromUtf8(expected)) << n;
    // A fraction takes the form of its whole part and still shows the fraction.
    EXPECT_EQ(UX::localizedStringWithFormat(QStringLiteral("%@ days"), 1.5), QStringLiteral("1,5 день"));
    // The form is set inside a longer translated sentence; 3 is "few", hence "дня".
    EXPECT_EQ(UX::localizedStringWithFormat(QStringLiteral("Last update: %@ days ago"), 3),
              QStringLiteral("Последнее обновление: 3 дня назад"));
}

TEST(UXLocalizedStringWithFormat, BrazilianPortugueseFollowsTheEnglishRule)
{
    LocaleScope scope({"pt-BR"}, QLocale(QLocale::Portuguese, QLocale::Brazil));
    ASSERT_EQ(UX::currentLocalization(UXBundle::mainBundle()), QStringLiteral("pt-BR"));
    // Zero separates the two rules: "pt-BR" uses the English one and takes the plural "ameaças",
    // where plain "pt" would count 0 as "one". The dot in "2.500" further down comes from the
    // Brazilian QLocale.
    EXPECT_EQ(UX::localizedStringWithFormat(QStringLiteral("%@ threats"), 0), QStringLiteral("0 ameaças"));
    EXPECT_EQ(UX::localizedStringWithFormat(QStringLiteral("%@ threats"), 1), QStringLiteral("1 ameaça"));
    EXPECT_EQ(UX::localizedStringWithFormat(QStringLiteral("%@ threats"), 2500), QStringLiteral("2.500 ameaças"));
}

TEST(UXLocalizedStringWithFormat, KeepsTextAroundTheFormAndGroupsDigitsByLocale)
{
    {
        // The braces end this LocaleScope before the next one is made, so two settings are not in
        // force together.
        LocaleScope scope({"en-US"}, QLocale(QLocale::English, QLocale::UnitedStates));
        EXPECT_EQ(UX::localizedStringWithFormat(QStringLiteral("Last update: %@ days ago"), 2500),
                  QStringLiteral("Last update: 2,500 days ago"));
        EXPECT_EQ(UX::localizedStringWithFormat(QStringLiteral("Last update: %@ days ago"), 1),
                  QStringLiteral("Last update: 1 day ago"));
    }
    {
        // Language and number format are set apart on purpose: the sentence and its plural form
        // stay English while the German QLocale groups 2500 as "2.500".
        LocaleScope scope({"en-US"}, QLocale(QLocale::German, QLocale::Germany));
        EXPECT_EQ(UX::localizedStringWithFormat(QStringLiteral("Last update: %@ days ago"), 2500),
                  QStringLiteral("Last update: 2.500 days ago"));
    }
    LocaleScope scope({"en-US"}, QLocale(QLocale::English, QLocale::UnitedStates));
    // A key without an entry is its own format.
    EXPECT_EQ(UX::localizedStringWithFormat(QStringLiteral("%@ apples, 100%%"), 3), QStringLiteral("3 apples, 100%"));
    // Without a placeholder the number has nowhere to go and is dropped; it is not appended.
    EXPECT_EQ(UX::localizedStringWithFormat(QStringLiteral("No number"), 3), QStringLiteral("No number"));
}

TEST(UXLocalizedString, LooksUpTheCurrentLocalizationAndShowsMissingKeys)
{
    {
        LocaleScope scope({"ru"}, QLocale(QLocale::Russian, QLocale::Russia));
        // Called without values, the lookup returns the translation with its placeholder intact;
        // the next call passes "5" and gets it filled.
        EXPECT_EQ(UX::localizedString(QStringLiteral("%@ Kb")), QStringLiteral("%@ КБ"));
        EXPECT_EQ(UX::localizedString(QStringLiteral("%@ Kb"), QStringLiteral("5")), QStringLiteral("5 КБ"));
        EXPECT_EQ(UX::localizedString(QStringLiteral("Not translated")), QStringLiteral("Not translated"));
        // Plain literals, as the interface code writes them.
        EXPECT_EQ(UX::localizedString("%1$@ of %2$@ Kb", {"1", "2"}), QStringLiteral("1 of 2 Kb"));
        EXPECT_EQ(UX::localizedStringWithFormat("%@ files", 3), QStringLiteral("3 файла"));
    }
    LocaleScope scope({"en"}, QLocale(QLocale::English, QLocale::UnitedStates));
    // Key and English text are the same here, so the result is equal whether it comes from an
    // entry or from the key itself.
    EXPECT_EQ(UX::localizedString(QStringLiteral("%@ Kb")), QStringLiteral("%@ Kb"));
}

// A bundle of our own for the failure paths.
class UXBundleFixture : public ::testing::Test
{
protected:
    // Makes "ru.lproj" the folder to be read and Russian the plural rule, while digits are written
    // the English way. As a member it is in force before a test body builds its bundle and until
    // the test ends.
    LocaleScope m_Scope{{"ru"}, QLocale(QLocale::English, QLocale::UnitedStates)};
    // GoogleTest builds a new fixture object for each test, so each one starts with a BundleFolder
    // of its own.
    BundleFolder m_Folder;
};

TEST_F(UXBundleFixture, MissingFormsFallBackToOtherThenToTheBareNumber)
{
    // Each entry lacks something different: "cats" has the form "one" alone, "dogs" has no "few"
    // or "many", "birds" refers to its variable twice, "fish" refers to a variable that is not
    // defined, and "moles" has no format at all.
    m_Folder.write(QStringLiteral("ru.lproj/Localizable.stringsdict"), plist(R"(<dict>
  <key>cats</key>
  <dict><key>NSStringLocalizedFormatKey</key><string>I see %#@cats@ here</string>
        <key>cats</key><dict><key>one</key><string>%@ cat</string></dict></dict>
  <key>dogs</key>
  <dict><key>NSStringLocalizedFormatKey</key><string>%#@dogs@</string>
        <key>dogs</key><dict><key>one</key><string>%@ dog</string><key>other</key><string>%@ dogs</string></dict></dict>
  <key>birds</key>
  <dict><key>NSStringLocalizedFormatKey</key><string>%#@birds@ and %#@birds@, %d%%</string>
        <key>birds</key><dict><key>many</key><string>%@ birds %d</string></dict></dict>
  <key>fish</key>
  <dict><key>NSStringLocalizedFormatKey</key><string>%#@nothing@ fish</string></dict>
  <key>moles</key>
  <dict><key>spec</key><string>no format key</string></dict>
</dict>)"));
    const UXBundle bundle(m_Folder.path());
    ASSERT_EQ(UX::currentLocalization(bundle), QStringLiteral("ru"));
    // The empty third argument stands for the table name and leads to the Localizable table
    // written above.
    const auto format = [&](const char *key, quint64 n) {
        return UX::localizedFormatStringForKey(bundle, QString::fromLatin1(key), {}, n);
    };
    EXPECT_EQ(format("cats", 1), QStringLiteral("I see 1 cat here"));
    // 5 is "many" in Russian. With neither "many" nor "other" given, the bare number replaces the
    // reference and the text around it stays.
    EXPECT_EQ(format("cats", 5), QStringLiteral("I see 5 here"));
    EXPECT_EQ(format("dogs", 5), QStringLiteral("5 dogs"));
    // 21 is "one" under the Russian rule, so the singular "dog" shows that the bundle's
    // localization chose the form, not the English wording.
    EXPECT_EQ(format("dogs", 21), QStringLiteral("21 dog"));
    // Only the first reference is expanded, and "%d" stays text.
    EXPECT_EQ(format("birds", 5), QStringLiteral("5 birds %d and %#@birds@, %d%"));
    EXPECT_EQ(format("fish", 5), QStringLiteral("5 fish"));
    // An entry without a format key counts as no entry, so the key is shown. The next line shows
    // that such a key is still used as a format: its "%@" becomes 5.
    EXPECT_EQ(format("moles", 5), QStringLiteral("moles"));
    EXPECT_EQ(format("%@ absent", 5), QStringLiteral("5 absent"));
}

TEST_F(UXBundleFixture, TablesAreReadOnceAndMissingOnesAreLookedForAgain)
{
    // An empty table is enough to create the ru.lproj folder, which makes "ru" a localization of
    // the bundle while its plural table does not exist yet.
    m_Folder.write(QStringLiteral("ru.lproj/Localizable.strings"), {});
    const UXBundle bundle(m_Folder.path());
    ASSERT_EQ(UX::currentLocalization(bundle), QStringLiteral("ru"));
    EXPECT_FALSE(UX::localizedStringsDictionaryForTable(bundle));
    EXPECT_EQ(UX::localizedFormatStringForKey(bundle, QStringLiteral("k"), {}, 2), QStringLiteral("k"));

    const QByteArray first = plist("<dict><key>k</key><dict><key>NSStringLocalizedFormatKey</key><string>first %@</string></dict></dict>");
    m_Folder.write(QStringLiteral("ru.lproj/Localizable.stringsdict"), first);
    // The same bundle object failed to find this table a moment ago; finding it now proves that a
    // miss is not remembered.
    EXPECT_EQ(UX::localizedFormatStringForKey(bundle, QStringLiteral("k"), {}, 2), QStringLiteral("first 2"));

    m_Folder.write(QStringLiteral("ru.lproj/Localizable.stringsdict"), QByteArray(first).replace("first", "second"));
    // The file now says "second", but the table was read successfully before, so the parsed copy
    // is used and later changes on disk have no effect on this bundle.
    EXPECT_EQ(UX::localizedFormatStringForKey(bundle, QStringLiteral("k"), {}, 2), QStringLiteral("first 2"));

    // A table that does not parse counts as missing.
    m_Folder.write(QStringLiteral("ru.lproj/Other.stringsdict"), plist("<dict><key>k</key>"));
    EXPECT_FALSE(UX::localizedStringsDictionaryForTable(bundle, QStringLiteral("Other")));
    EXPECT_EQ(UX::localizedFormatStringForKey(bundle, QStringLiteral("k"), QStringLiteral("Other"), 2), QStringLiteral("k"));
}

TEST_F(UXBundleFixture, StringTablesGiveTextsAndAMissingKeyShowsItself)
{
    m_Folder.write(QStringLiteral("ru.lproj/Localizable.strings"), QByteArray("\xEF\xBB\xBF") + R"(
/* A comment
   over lines. */
"Pause" = "Пауза"; // trailing comment
"Quote \"x\"\n" = "Кавычки \"x\"\t\u0416";
Word = "bare key";
"Same";
)");
    // The closing semicolon is missing, so the table is refused as a whole: the lookup of "a"
    // below gives the key and not "b".
    m_Folder.write(QStringLiteral("ru.lproj/Broken.strings"), R"("a" = "b")");
    const UXBundle bundle(m_Folder.path());
    EXPECT_EQ(bundle.localizedStringForKey(QStringLiteral("Pause")), QStringLiteral("Пауза"));
    EXPECT_EQ(bundle.localizedStringForKey(QStringLiteral("Quote \"x\"\n")), QStringLiteral("Кавычки \"x\"\tЖ"));
    EXPECT_EQ(bundle.localizedStringForKey(QStringLiteral("Word")), QStringLiteral("bare key"));
    EXPECT_EQ(bundle.localizedStringForKey(QStringLiteral("Same")), QStringLiteral("Same"));
    EXPECT_EQ(bundle.localizedStringForKey(QStringLiteral("Absent")), QStringLiteral("Absent"));
    // The second argument replaces the key as the answer for a missing entry; left empty, as in
    // the next call, the key is shown.
    EXPECT_EQ(bundle.localizedStringForKey(QStringLiteral("Absent"), QStringLiteral("Fallback")), QStringLiteral("Fallback"));
    EXPECT_EQ(bundle.localizedStringForKey(QStringLiteral("a"), {}, QStringLiteral("Broken")), QStringLiteral("a"));
}

TEST_F(UXBundleFixture, LocalizationsAreTheFoldersNamedLproj)
{
    // The suffix is compared without regard to case, and the name keeps its spelling, so
    // "DE.LPROJ" gives "DE". "x.lprojx" has a different suffix and ".lproj" leaves no name, so
    // neither counts.
    for (const char *file : {"ru.lproj/Localizable.strings", "pt-BR.lproj/Localizable.strings",
                             "DE.LPROJ/Localizable.strings", "images/a.png", "x.lprojx/a.strings",
                             ".lproj/a.strings"})
        m_Folder.write(QString::fromLatin1(file), {});
    // The right name is not enough: an ordinary file with the suffix must be left out.
    m_Folder.write(QStringLiteral("fr.lproj"), "a file, not a folder");
    const UXBundle bundle(m_Folder.path(), {});
    EXPECT_EQ(bundle.localizations(), (QStringList{"DE", "pt-BR", "ru"}));
}

TEST_F(UXBundleFixture, AppIconComesFromTheInfoDictionary)
{
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray png;
    {
        // The buffer lives in a block of its own so that it is closed before the bytes are written
        // to the files.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    m_Folder.write(QStringLiteral("AppIcon.png"), png);
    // This image exists in the language folder alone, so finding it proves that the icon search
    // looks there as well as at the top of the bundle.
    m_Folder.write(QStringLiteral("en.lproj/Localized.png"), png);

    const UXBundle withIcon(m_Folder.path(), {{QStringLiteral("CFBundleIconFile"), QStringLiteral("AppIcon.png")}});
    EXPECT_EQ(UX::appIconPath(withIcon), m_Folder.path() + QStringLiteral("/AppIcon.png"));
    EXPECT_EQ(UX::appIcon(withIcon).size(), QSize(4, 4));

    const UXBundle localized(m_Folder.path(), {{QStringLiteral("CFBundleIconFile"), QStringLiteral("Localized.png")}});
    EXPECT_EQ(UX::appIconPath(localized), m_Folder.path() + QStringLiteral("/en.lproj/Localized.png"));

    // A name in the dictionary without a file behind it gives an empty path and a null icon, the
    // same empty path as a bundle with no icon key.
    const UXBundle missingFile(m_Folder.path(), {{QStringLiteral("CFBundleIconFile"), QStringLiteral("None.icns")}});
    EXPECT_TRUE(UX::appIconPath(missingFile).isEmpty());
    EXPECT_TRUE(UX::appIcon(missingFile).isNull());
    const UXBundle noKey(m_Folder.path());
    EXPECT_TRUE(UX::appIconPath(noKey).isEmpty());
}

} // namespace
