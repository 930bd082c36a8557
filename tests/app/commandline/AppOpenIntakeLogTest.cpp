// What the program's single-instance queue logs of a start it recovers
// from by itself: at info, never as an error.
#include "app/AppOpenIntake.h"
#include "platform/KRLocalURLIntake.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A start gives up before the program's loop turns to answer it: the
// program reads it later, answers to nobody and goes on.
TEST(AppOpenIntake, AStartThatGaveUpIsLoggedAsInformation)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString socketPath = dir.filePath(QStringLiteral("url-handler.sock"));
    KRTest::LogCapture log;
    QStringList files;
    AppOpenIntake intake(std::make_shared<KRLocalURLIntake>(socketPath),
                         [&](const QStringList &paths) { files << paths; });
    QStringList links;
    ASSERT_TRUE(intake.start([&](const QString &text) { links << text; }));
    EXPECT_EQ(KRLocalURLIntake::handOver(socketPath, {QStringLiteral("velka://late")}, 100).status,
              KRURLHandOverResult::NoAnswer);
    ASSERT_TRUE(KRTest::waitFor([&] { return log.contains(QStringLiteral("gave up before its answer")); }));
    KRTest::drainEvents();
    EXPECT_EQ(log.count(QStringLiteral("[INFO]"), QStringLiteral("AppOpenIntake: a hand-over's start gave up")), 1)
        << log.text().toStdString();
    EXPECT_EQ(log.count(QStringLiteral("[ERROR]")), 0) << log.text().toStdString();
    EXPECT_TRUE(links.isEmpty());
    EXPECT_TRUE(files.isEmpty());
    intake.stop();
}

} // namespace
