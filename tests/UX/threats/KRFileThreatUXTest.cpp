// The threat texts every notification shows: display titles and shortened paths.
#include "KR/scan/KRFileThreat.h"
#include "UX/threats/KRFileThreat+UX.h"
#include "tests/UX/notifications/NotificationTestSupport.h"

#include <gtest/gtest.h>

namespace {

// A threat's title depends on how many viruses its report holds: one gives that virus's name,
// several give a general title for the whole file, and a threat never filled from a message reads
// "Cured".
TEST(KRFileThreatUX, TitlesAndShortenedPaths)
{
    KRFileThreat one;
    one.updateFromFileThreat(NotificationTest::threatMessage(1, QStringLiteral("/a"), QStringLiteral("Eicar.A")));
    EXPECT_EQ(UX::title(one), QStringLiteral("Eicar.A"));

    vk::FileThreat two = NotificationTest::threatMessage(2, QStringLiteral("/b.zip"));
    vk::Virus *second = two.mutable_report()->add_virus();
    second->set_type(vk::SE_KNOWN_VIRUS);
    second->set_name("Other");
    KRFileThreat archive;
    archive.updateFromFileThreat(two);
    EXPECT_EQ(UX::title(archive), QStringLiteral("Infected archive"));
    // The same message is used again with an archive name set, and that alone turns "Infected
    // archive" into "Infected container".
    two.mutable_report()->mutable_archive()->set_name("ZIP");
    KRFileThreat container;
    container.updateFromFileThreat(two);
    EXPECT_EQ(UX::title(container), QStringLiteral("Infected container"));

    KRFileThreat none;
    EXPECT_EQ(UX::title(none), QStringLiteral("Cured"));

    const QString e(QChar(0x2026));
    // The cases fit one rule: split at the slashes, a path of more than four pieces keeps its
    // first two and its last. "/a/b/c" is four pieces, counting the empty one before the slash,
    // and stays; "/a/b/c/d" is five and is shortened.
    const QList<std::pair<QString, QString>> paths{
        {QStringLiteral("/a/b/c"), QStringLiteral("/a/b/c")},
        {QStringLiteral("/a/b/c/d"), QStringLiteral("/a/") + e + QStringLiteral("/d")},
        {QStringLiteral("/Users/user/Downloads/x/file"), QStringLiteral("/Users/") + e + QStringLiteral("/file")},
        {QStringLiteral("a/b/c/d/e"), QStringLiteral("a/b/") + e + QStringLiteral("/e")},
        {QStringLiteral("a/b/c/d"), QStringLiteral("a/b/c/d")},
        {QString(), QString()},
    };
    for (const auto &[path, expected] : paths)
        EXPECT_EQ(UX::compressedPath(path), expected) << path.toStdString();
}

} // namespace
