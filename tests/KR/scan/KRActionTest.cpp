/*
 * Pins down the numeric and encoded forms of scan actions, of the action set that keeps one action
 * per threat type, and of the scan settings that contain such a set. An action is a bit in a mask,
 * from 1 for ignore to 32 for neutralize, so one number can hold several; the texts list them all,
 * while the conversions to the file checker's enums know single actions only. The tests share no
 * state, and the table-driven ones print the failing row's input.
 */
#include "KR/scan/KRAction.h"
#include "KR/scan/KRThreat.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

TEST(KRAction, ActionTexts)
{
    // Texts follow the bits from low to high: 12 is 4 + 8 and gives "Quarantine, Delete". An
    // unknown bit is passed over, so 64 | 8 gives "Delete", and 64 alone gives an empty text,
    // which is not the "None" of 0.
    const struct
    {
        unsigned action;
        const char *text;
    } cases[] = {
        {0, "None"},
        {1, "Ignore"},
        {2, "Cure"},
        {12, "Quarantine, Delete"},
        {16, "Restore"},
        {32, "Neutralize"},
        {63, "Ignore, Cure, Quarantine, Delete, Restore, Neutralize"},
        {64, ""},
        {64 | 8, "Delete"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KRActionAsString(c.action), QString::fromLatin1(c.text)) << c.action;
}

TEST(KRAction, FileActionConversionsBothWays)
{
    // Cure, quarantine and delete have a counterpart; the other rows fall back to report. The
    // number is compared as a whole: 6 is cure plus quarantine and becomes report, not one of the
    // two.
    const struct
    {
        unsigned action;
        vk::FileAction fileAction;
    } toFile[] = {
        {0, vk::FILE_ACTION_REPORT},  {1, vk::FILE_ACTION_REPORT},     {2, vk::FILE_ACTION_CURE},
        {4, vk::FILE_ACTION_QUARANTINE}, {8, vk::FILE_ACTION_DELETE}, {16, vk::FILE_ACTION_REPORT},
        {32, vk::FILE_ACTION_REPORT}, {6, vk::FILE_ACTION_REPORT},
    };
    for (const auto &c : toFile)
        EXPECT_EQ(convertFileAction(c.action), c.fileAction) << c.action;

    // The way back is no mirror image: report reads as ignore, not as none, and the numbers 0 and
    // 99 read as 0. The field is an int so that the table can hold such raw numbers.
    const struct
    {
        int fileAction;
        unsigned action;
    } fromFile[] = {
        {vk::FILE_ACTION_CURE, 2}, {vk::FILE_ACTION_QUARANTINE, 4}, {vk::FILE_ACTION_DELETE, 8},
        {vk::FILE_ACTION_REPORT, 1}, {vk::FILE_ACTION_IGNORE, 1}, {0, 0}, {99, 0},
    };
    for (const auto &c : fromFile)
        EXPECT_EQ(convertFileAction(static_cast<vk::FileAction>(c.fileAction)), c.action) << c.fileAction;

    // Ignore survives the round trip; neutralize comes back as ignore.
    EXPECT_EQ(convertFileAction(convertFileAction(unsigned(KRActionIgnore))), unsigned(KRActionIgnore));
    EXPECT_EQ(convertFileAction(convertFileAction(unsigned(KRActionNeutralize))), unsigned(KRActionIgnore));
}

TEST(KRAction, QuarantineActionConversionsBothWays)
{
    // The fallback here is rescan, so quarantine (4) lands there too, although the file actions
    // above have a value for it.
    const struct
    {
        unsigned action;
        vk::QEntryAction qentryAction;
    } toQEntry[] = {
        {2, vk::QENTRY_ACTION_CURE},   {8, vk::QENTRY_ACTION_DELETE}, {16, vk::QENTRY_ACTION_RESTORE},
        {0, vk::QENTRY_ACTION_RESCAN}, {1, vk::QENTRY_ACTION_RESCAN}, {4, vk::QENTRY_ACTION_RESCAN},
        {32, vk::QENTRY_ACTION_RESCAN},
    };
    for (const auto &c : toQEntry)
        EXPECT_EQ(convertQEntryAction(c.action), c.qentryAction) << c.action;

    // An unlisted number reads as delete (8), unlike in the file-action table, where it reads as
    // 0. Here 0 is what rescan gives.
    const struct
    {
        int qentryAction;
        unsigned action;
    } fromQEntry[] = {
        {vk::QENTRY_ACTION_DELETE, 8}, {vk::QENTRY_ACTION_RESTORE, 16}, {vk::QENTRY_ACTION_RESCAN, 0},
        {vk::QENTRY_ACTION_CURE, 2},   {0, 8},                          {77, 8},
    };
    for (const auto &c : fromQEntry)
        EXPECT_EQ(convertQEntryAction(static_cast<vk::QEntryAction>(c.qentryAction)), c.action) << c.qentryAction;
}

TEST(KRActionSet, EmptyAndDefaultSets)
{
    const KRActionSet empty;
    for (unsigned type = 0; type <= 8; ++type)
        EXPECT_EQ(empty.actionForThreatType(type), 0u);
    EXPECT_EQ(empty.actionForIncurableThreat(), 0u);
    const fc::ActionSet emptyMessage = empty.fcActionSet();
    for (vk::FileAction action : {emptyMessage.on_known_virus(), emptyMessage.on_incurable(), emptyMessage.on_suspicious(),
                                  emptyMessage.on_adware(), emptyMessage.on_dialers(), emptyMessage.on_jokes(),
                                  emptyMessage.on_riskware(), emptyMessage.on_hacktools()})
        EXPECT_EQ(action, vk::FILE_ACTION_REPORT);
    // An empty set still writes its fields, so the receiver sees report as a chosen value and not
    // as a missing one. The boot field stays unset.
    EXPECT_TRUE(emptyMessage.has_on_known_virus());
    EXPECT_FALSE(emptyMessage.has_cure_boot());

    const KRActionSet defaults = KRActionSet::defaultActionSet();
    EXPECT_EQ(defaults.actionForThreatType(KRThreatTypeInfection), unsigned(KRActionCure));
    // Walks the types as consecutive numbers, so a type added between these two is checked as
    // well.
    for (unsigned type = KRThreatTypeSuspicion; type <= KRThreatTypeHacktool; ++type)
        EXPECT_EQ(defaults.actionForThreatType(type), unsigned(KRActionQuarantine)) << type;
    EXPECT_EQ(defaults.actionForIncurableThreat(), unsigned(KRActionQuarantine));
}

TEST(KRActionSet, FileCheckerFormCarriesEachTypeInItsField)
{
    KRActionSet set;
    set.setAction(KRActionCure, KRThreatTypeInfection);
    set.setAction(KRActionQuarantine, KRThreatTypeSuspicion);
    set.setAction(KRActionDelete, KRThreatTypeAdware);
    set.setAction(KRActionIgnore, KRThreatTypeDialer);
    set.setAction(KRActionDelete, KRThreatTypeJoke);
    set.setAction(KRActionQuarantine, KRThreatTypeRiskware);
    set.setAction(KRActionCure, KRThreatTypeHacktool);
    set.setActionForIncurableThreat(KRActionDelete);
    const fc::ActionSet message = set.fcActionSet();
    EXPECT_EQ(message.on_known_virus(), vk::FILE_ACTION_CURE);
    EXPECT_EQ(message.on_incurable(), vk::FILE_ACTION_DELETE);
    EXPECT_EQ(message.on_suspicious(), vk::FILE_ACTION_QUARANTINE);
    EXPECT_EQ(message.on_adware(), vk::FILE_ACTION_DELETE);
    // Ignore has no value of its own in this form and goes out as report.
    EXPECT_EQ(message.on_dialers(), vk::FILE_ACTION_REPORT);
    EXPECT_EQ(message.on_jokes(), vk::FILE_ACTION_DELETE);
    EXPECT_EQ(message.on_riskware(), vk::FILE_ACTION_QUARANTINE);
    EXPECT_EQ(message.on_hacktools(), vk::FILE_ACTION_CURE);

    set.setAction(KRActionQuarantine, KRThreatTypeInfection); // replaces
    EXPECT_EQ(set.actionForThreatType(KRThreatTypeInfection), unsigned(KRActionQuarantine));
}

TEST(KRActionSet, EncodedFormKeepsItsKeysAndRoundTrips)
{
    KRActionSet set = KRActionSet::defaultActionSet();
    set.setAction(KRActionDelete, 42); // a type this build does not know survives
    const QByteArray data = set.data();
    const QJsonObject root = QJsonDocument::fromJson(data).object();
    EXPECT_TRUE(root.value(QStringLiteral("Set")).isObject());
    // Types are keys in decimal text and actions are plain numbers: infection is "1" and cure is
    // 2, and quarantine for incurable threats is 4. Renumbering either enum would change what
    // already encoded sets mean.
    EXPECT_EQ(root.value(QStringLiteral("Set")).toObject().value(QStringLiteral("1")).toInt(), 2);
    EXPECT_EQ(root.value(QStringLiteral("Incurable")).toInt(), 4);

    const auto decoded = KRActionSet::actionSetWithData(data);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, set);
    EXPECT_EQ(decoded->actionForThreatType(42), unsigned(KRActionDelete));
}

TEST(KRActionSet, DataThatIsNoActionSetGivesNothing)
{
    // After the inputs that are no JSON object, each row breaks one rule: class, version, the kind
    // of Set, a key that is no number, or an action that is negative, fractional, text or too
    // large (99999999999 is above the 32-bit limit of 4294967295). One bad entry refuses the whole
    // set; it is not skipped.
    const char *cases[] = {
        "",
        "not json",
        "[1,2]",
        R"({"Class":"KRScanSettings","Version":1,"Set":{},"Incurable":0})",
        R"({"Version":1,"Set":{},"Incurable":0})",
        R"({"Class":"KRActionSet","Version":2,"Set":{},"Incurable":0})",
        R"({"Class":"KRActionSet","Version":1,"Set":[],"Incurable":0})",
        R"({"Class":"KRActionSet","Version":1,"Set":{"x":2},"Incurable":0})",
        R"({"Class":"KRActionSet","Version":1,"Set":{"1":-2},"Incurable":0})",
        R"({"Class":"KRActionSet","Version":1,"Set":{"1":2.5},"Incurable":0})",
        R"({"Class":"KRActionSet","Version":1,"Set":{"1":2},"Incurable":"4"})",
        R"({"Class":"KRActionSet","Version":1,"Set":{"1":99999999999},"Incurable":4})",
    };
    for (const char *text : cases)
        EXPECT_FALSE(KRActionSet::actionSetWithData(QByteArray(text))) << text;

    // Missing keys read as empty.
    const auto minimal = KRActionSet::actionSetWithData(R"({"Class":"KRActionSet","Version":1})");
    ASSERT_TRUE(minimal);
    EXPECT_EQ(*minimal, KRActionSet());
}

TEST(KRScanSettings, NewAndDefaultSettings)
{
    const KRScanSettings fresh;
    // Having no action set is a state of its own, different from having an empty one, so callers
    // test for it before they use the set.
    EXPECT_FALSE(fresh.actionSet());
    EXPECT_EQ(fresh.timeout(), 0.0);
    EXPECT_FALSE(fresh.isCheckArchives());
    EXPECT_FALSE(fresh.isCheckEmails());

    const KRScanSettings defaults = KRScanSettings::defaultScanSettings();
    ASSERT_TRUE(defaults.actionSet());
    EXPECT_EQ(*defaults.actionSet(), KRActionSet::defaultActionSet());
    EXPECT_EQ(defaults.timeout(), 3600.0);
    EXPECT_TRUE(defaults.isCheckArchives());
    EXPECT_TRUE(defaults.isCheckEmails());
}

TEST(KRScanSettings, KeepsItsOwnCopyOfTheActionSet)
{
    KRActionSet set = KRActionSet::defaultActionSet();
    KRScanSettings settings;
    settings.setActionSet(set);
    set.setAction(KRActionDelete, KRThreatTypeInfection);
    EXPECT_EQ(settings.actionSet()->actionForThreatType(KRThreatTypeInfection), unsigned(KRActionCure));

    KRScanSettings copy = settings;
    copy.setTimeout(5);
    EXPECT_EQ(settings.timeout(), 0.0);
}

TEST(KRScanSettings, DictionaryFormRoundTripsAndReadsAbsentValuesAsOff)
{
    // Timeout 12.5 and CheckArchives on differ from what absent keys read as, 0 and off, so losing
    // either key would break the comparison below.
    KRScanSettings settings = KRScanSettings::defaultScanSettings();
    settings.setTimeout(12.5);
    settings.setCheckEmails(false);
    const QVariantMap dictionary = settings.dictionary();
    EXPECT_EQ(dictionary.value(QStringLiteral("Timeout")).toDouble(), 12.5);
    EXPECT_EQ(dictionary.value(QStringLiteral("CheckArchives")).toBool(), true);
    EXPECT_EQ(dictionary.value(QStringLiteral("CheckEmails")).toBool(), false);
    EXPECT_EQ(KRScanSettings::scanSettingsWithDictionary(dictionary), settings);

    // An empty map is not refused, it gives fresh settings.
    const KRScanSettings empty = KRScanSettings::scanSettingsWithDictionary({});
    EXPECT_EQ(empty, KRScanSettings());
    const KRScanSettings badSet =
        KRScanSettings::scanSettingsWithDictionary({{QStringLiteral("ActionSet"), QByteArray("junk")}});
    // Data that does not decode costs only the action set; the settings object is still made.
    EXPECT_FALSE(badSet.actionSet());

    const QVariantMap properties = settings.properties();
    // properties() gives words instead of values, and its key CheckEMails is spelled differently
    // from CheckEmails in dictionary(), so one map cannot stand in for the other.
    EXPECT_EQ(properties.value(QStringLiteral("CheckEMails")).toString(), QStringLiteral("No"));
    EXPECT_EQ(properties.value(QStringLiteral("CheckArchives")).toString(), QStringLiteral("Yes"));
    EXPECT_EQ(settings.actionSet()->properties().value(QStringLiteral("Infection")).toString(), QStringLiteral("Cure"));
}
