// The notification record, the shared centre's seam, the update reminders'
// sink, and the texts from outside that notifications show.
#include "tools/fakes/ux/UXFakeUserNotificationCenter.h"
#include "UX/notifications/UXUserNotification.h"
#include "UX/notifications/UXUserNotificationUpdateSink.h"
#include "platform/KRInstalled.h"

#include <gtest/gtest.h>

namespace {

// The two-argument form must leave the three optional parts unset, not set to empty strings, as
// the checks on them test presence. The second record gives each part and must also get a
// different uuid from the first.
TEST(UXUserNotification, FactoriesSetOnlyWhatIsGivenAndEachRecordHasItsOwnUuid)
{
    const auto plain = UXUserNotification::userNotificationWithTitle(QStringLiteral("T"), QStringLiteral("x\ny"));
    EXPECT_EQ(plain->title(), QStringLiteral("T"));
    EXPECT_EQ(plain->informativeText(), QStringLiteral("x\ny"));
    EXPECT_FALSE(plain->actionButtonTitle());
    EXPECT_FALSE(plain->closeButtonTitle());
    EXPECT_FALSE(plain->additionalActions());
    // 36 characters are 32 hex digits and 4 hyphens, so the uuid is expected without braces, which
    // would make it 38.
    EXPECT_EQ(plain->uuid().size(), 36);

    const auto full = UXUserNotification::userNotificationWithTitle(
        QStringLiteral("T"), QString(), QStringLiteral("Go"), QStringLiteral("Later"),
        UXUserNotification::Actions{{QStringLiteral("a"), QStringLiteral("A")}});
    EXPECT_EQ(full->actionButtonTitle(), QStringLiteral("Go"));
    EXPECT_EQ(full->closeButtonTitle(), QStringLiteral("Later"));
    ASSERT_TRUE(full->additionalActions());
    EXPECT_EQ(full->additionalActions()->size(), 1);
    EXPECT_NE(full->uuid(), plain->uuid());
}

TEST(UXUserNotification, DeliverAndDiscardGoToTheInstalledCentreAndTheBlockRunsOnce)
{
    // Declared before the guard that installs it, so the centre is destroyed after that guard. The
    // guard gets a bare pointer and the test keeps a shared one.
    auto centre = std::make_shared<UXFakeUserNotificationCenter>();
    KRInstalled<UXUserNotificationCenter> installed(centre.get());
    EXPECT_EQ(UXUserNotificationCenter::sharedUserNotificationCenter(), centre);

    QList<int> calls;
    auto notification = UXUserNotification::userNotificationWithTitle(QStringLiteral("T"), QString());
    // The block is given with the first delivery. The second call passes none and must neither
    // show the record again nor drop the block, which the discard below still runs.
    notification->deliver([&](UXUserNotification &, UXUserNotificationActivationType type) { calls << type; });
    notification->deliver(); // not shown twice
    ASSERT_EQ(centre->shown().size(), 1);
    notification->discard();
    EXPECT_EQ(calls, QList<int>{UXUserNotificationActivationTypeNone});
    // The record has ended by now. A late click and a second discard both find the block used up,
    // so the list keeps its single None entry.
    notification->_activate(UXUserNotificationActivationTypeActionButtonClicked);
    notification->discard();
    EXPECT_EQ(calls.size(), 1) << "a block runs exactly once";
}

TEST(UXUserNotification, TheUpdateRemindersReachTheSharedCentre)
{
    auto centre = std::make_shared<UXFakeUserNotificationCenter>();
    KRInstalled<UXUserNotificationCenter> installed(centre.get());
    std::shared_ptr<UXUpdateNotificationSink> sink = std::make_shared<UXUserNotificationUpdateSink>();
    QList<int> calls;
    // The four strings are title, text, button title and image name, in that order. The sink turns
    // them into a record for the installed centre, and the callback gets the activation type
    // alone, without the record.
    sink->deliver({QStringLiteral("Update required"), QStringLiteral("Old bases"), QStringLiteral("Update"),
                   QStringLiteral("notification_update_required")},
                  [&](UXUserNotificationActivationType type) { calls << type; });
    // The other form of the same call: empty strings must arrive as unset optionals, and a null
    // callback must be accepted.
    sink->deliver({QStringLiteral("Update error"), QStringLiteral("Failed"), QString(), QString()}, nullptr);
    ASSERT_EQ(centre->shown().size(), 2);
    EXPECT_EQ(centre->shown().at(0)->actionButtonTitle(), QStringLiteral("Update"));
    EXPECT_EQ(centre->shown().at(0)->imageName(), QStringLiteral("notification_update_required")) << "its picture";
    EXPECT_FALSE(centre->shown().at(1)->actionButtonTitle()) << "an empty title means no button";
    EXPECT_FALSE(centre->shown().at(1)->imageName()) << "no picture: the program's icon";
    centre->activate(centre->shown().at(0), UXUserNotificationActivationTypeActionButtonClicked);
    // Comes after the first reminder was activated, while the second has a null callback. The list
    // must still hold the one click, so nothing is reported twice and the null callback does no
    // harm.
    centre->activateAll();
    EXPECT_EQ(calls, QList<int>{UXUserNotificationActivationTypeActionButtonClicked});
}

// One line, a sane length, and isolated from the line around it (between
// U+2068 and U+2069, bidirectional controls shown as U+FFFD).
TEST(UXUserNotification, TextsFromOutsideKeepToOneLineAndASaneLengthAndTurnNothingAround)
{
    // The limit counts UTF-16 units of the text with its ellipsis, but without the two isolating
    // characters. A result for a limit of 6 can therefore be 8 units long.
    struct Case
    {
        QString text;
        int max;
        QString expected;
    };
    const QString ellipsis(QChar(0x2026));
    const auto isolated = [](const QString &text) { return QChar(0x2068) + text + QChar(0x2069); };
    // With a limit of 6, "abcdef" stays whole, while "abcdefg" keeps 5 letters and gives the sixth
    // place to the ellipsis. In the emoji case the fifth unit is the first half of a pair, so the
    // cut moves back to 4 letters. Controls are replaced one for one; a U+2069 left in the text
    // could otherwise close the isolation early.
    const QList<Case> cases{
        {QStringLiteral("Trojan.Win32"), 160, isolated(QStringLiteral("Trojan.Win32"))},
        {QStringLiteral("a\nb\rc\td"), 160, isolated(QStringLiteral("a b c d"))},
        {QStringLiteral("x") + QChar(0x2028) + QStringLiteral("y"), 160, isolated(QStringLiteral("x y"))},
        {QStringLiteral("abcdef"), 6, isolated(QStringLiteral("abcdef"))},
        {QStringLiteral("abcdefg"), 6, isolated(QStringLiteral("abcde") + ellipsis)},
        {QStringLiteral("abcd") + QString::fromUtf8("\xF0\x9F\x98\x80") + QStringLiteral("zz"), 6,
         isolated(QStringLiteral("abcd") + ellipsis)}, // never half a surrogate pair
        {QStringLiteral(u"evil\u202Efdp.exe"), 160, isolated(QStringLiteral(u"evil\uFFFDfdp.exe"))},
        {QStringLiteral(u"\u2067x\u2069\u200F"), 160, isolated(QStringLiteral(u"\uFFFDx\uFFFD\uFFFD"))},
        {QString(), 10, QString()},
    };
    // The last case expects an empty text to stay empty, without the isolating pair, so that
    // callers can still test the result for emptiness.
    for (const Case &c : cases)
        EXPECT_EQ(UX::notificationTextValue(c.text, c.max), c.expected) << c.text.toStdString();
    // Without a limit the default one applies. The 2 extra units are the isolating characters,
    // which are added after the cut.
    EXPECT_EQ(UX::notificationTextValue(QString(5000, u'a')).size(), UX::kNotificationTextValueLength + 2);
}

} // namespace
