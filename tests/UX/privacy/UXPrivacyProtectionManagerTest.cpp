// Camera and microphone questions against the fake suite: who is asked, what
// is answered at once, the one reading of the asking process and the name
// it gets (never "All Applications"), the queue, "Allow Always" with and
// without the administrator right, a window that waits for its answer, one
// registration per channel, a new channel that loses nothing the user
// sees or did, and a question number reused for another access taken as a
// new question.
#include "KR/agent/KRAdminRights.h"
#include "KR/configd/KRConfigD.h"
#include "UX/buttons/UXComboButton.h"
#include "UX/shared/UXFRApplicationPath.h"
#include "UX/shared/UXAppSelectDelegate.h"
#include "UX/privacy/UXMediaMonitorQuestionController.h"
#include "UX/privacy/UXPrivacyProtectionManager.h"
#include "UX/shared/UXQuestionIconView.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/toolkit/NSObject+UXUILayoutDirection.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "platform/KRAuthority.h"
#include "platform/KRFakeProcessExecutables.h"
#include "platform/KRProcessExecutables.h"
#include "schema/question.pb.h"
#include "schema/rules.pb.h"
#include "tests/UX/privacy/PrivacyTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/QtPrinting.h"
#include "tests/support/RightRefusals.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UXWindowSystemInput.h"
#include "tools/fakes/KRFakeAgent.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using namespace PrivacyTest;

void writeFile(const QString &path, bool executable = true)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.close();
    if (executable)
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

vk::Question mediaQuestion(quint32 serial, quint32 pid, vk::MediaDeviceInfo::DeviceMediaType type)
{
    vk::Question question;
    question.set_serial(serial);
    question.set_origin(vk::APP_MAC_MEDIA_MONITOR);
    vk::MediaDeviceInfo *device = question.mutable_mediadevice();
    device->set_uid(1000);
    device->set_gid(1000);
    device->set_pid(pid);
    device->set_mediatype(type);
    device->set_name("app");
    return question;
}

class UXPrivacyProtectionManagerTest : public Fixture
{
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        UXFRApplicationPath::purgeCache();
        bundle = dir.filePath(QStringLiteral("Apps/Viewer.app"));
        bundleProgram = bundle + QStringLiteral("/Contents/MacOS/Viewer");
        writeFile(bundleProgram);
        processes.setExecutable(10, QStringLiteral("/usr/bin/zoom"));
        processes.setExecutable(11, bundleProgram);
        processes.setExecutable(12, QStringLiteral("/usr/bin/unknown-recorder"));
        manager = UXPrivacyProtectionManager::create({suite->configD, suite->adminRights, &processes});
        manager->setEnabled(true); // the user's notifications are on
        ASSERT_TRUE(settle([&] { return manager->isRegistered() && configd->isSubscribed(1, 140); }));
        configd->clearRecords();
    }
    void TearDown() override
    {
        if (manager)
            manager->terminate();
        manager.reset();
        UXFRApplicationPath::purgeCache();
        Fixture::TearDown();
    }

    // A manager made anew that tells of exclusions not kept; camera and
    // microphone protection on.
    void restartTelling(QList<UXPrivacyProtectionManager::ExclusionNotKept> &told)
    {
        manager->terminate();
        manager = UXPrivacyProtectionManager::create(
            {suite->configD, suite->adminRights, &processes, true,
             [&told](const UXPrivacyProtectionManager::ExclusionNotKept &exclusion) { told << exclusion; }});
        manager->setEnabled(true);
        ASSERT_TRUE(settle([&] { return manager->isRegistered(); }));
        ASSERT_TRUE(setMonitor(monitorConfig(true, true)));
    }

    UXMediaMonitorQuestionController &window() { return *manager->questionWindow(); }
    bool showing(quint32 serial) { return manager->shownSerial() == serial && window().window()->isVisible(); }
    // Lets queued work run and the clock move on; then whatever was sent
    // has reached the daemon.
    void idle()
    {
        settle([] { return false; }, 200);
        ASSERT_TRUE(configDBarrier());
    }

    KRFakeProcessExecutables processes;
    QString bundle;
    QString bundleProgram;
    std::shared_ptr<UXPrivacyProtectionManager> manager;
};

TEST_F(UXPrivacyProtectionManagerTest, WhoIsAskedAndWhatIsAnsweredAtOnce)
{
    enum Outcome { PassAtOnce, Asked, NotAnswered };
    struct Case
    {
        const char *name;
        vk::MacMediaMonitorConfig monitor;
        bool enabled;
        quint32 pid;
        vk::MediaDeviceInfo::DeviceMediaType type;
        Outcome outcome;
    };
    const auto video = vk::MediaDeviceInfo::VIDEO;
    const auto audio = vk::MediaDeviceInfo::AUDIO;
    const std::vector<Case> cases = {
        {"camera protection off", monitorConfig(false, true), true, 12, video, PassAtOnce},
        {"whitelisted executable", monitorConfig(true, true, {QStringLiteral("/usr/bin/zoom")}), true, 10, video,
         PassAtOnce},
        {"whitelisted application folder", monitorConfig(true, true, {bundle}), true, 11, video, PassAtOnce},
        {"unknown program", monitorConfig(true, true), true, 12, video, Asked},
        {"whitelisted for the camera only", monitorConfig(true, true, {QStringLiteral("/usr/bin/zoom")}), true, 10,
         audio, Asked},
        {"program gone", monitorConfig(true, true), true, 99, video, NotAnswered},
        // Notifications off: pass without asking, without even looking at the process.
        {"notifications off, protection on", monitorConfig(true, true), false, 12, video, PassAtOnce},
        {"notifications off, microphone protection on", monitorConfig(false, true), false, 12, audio, PassAtOnce},
        {"notifications off, protection off", monitorConfig(false, false), false, 12, audio, PassAtOnce},
        {"notifications off, program gone", monitorConfig(true, true), false, 99, video, PassAtOnce},
        {"notifications on again", monitorConfig(true, true), true, 12, audio, Asked},
    };
    quint32 serial = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(setMonitor(c.monitor));
        manager->setEnabled(c.enabled);
        configd->clearRecords();
        const int lookups = processes.lookups();
        configd->pushQuestions({mediaQuestion(++serial, c.pid, c.type)});
        switch (c.outcome) {
        case PassAtOnce:
            ASSERT_TRUE(settle([&] { return answers().size() == 1; }));
            EXPECT_EQ(answers()[0].serial(), serial);
            EXPECT_TRUE(answers()[0].action().has_pass());
            EXPECT_FALSE(manager->shownSerial().has_value());
            break;
        case Asked:
            ASSERT_TRUE(settle([&] { return showing(serial); }));
            EXPECT_EQ(window().accessText()->title(),
                      c.type == audio ? QStringLiteral("Microphone Access") : QStringLiteral("Camera Access"));
            EXPECT_TRUE(answers().isEmpty());
            window().allowButton()->button()->performClick();
            ASSERT_TRUE(settle([&] { return answers().size() == 1; }));
            EXPECT_TRUE(answers()[0].action().has_pass());
            EXPECT_FALSE(window().window()->isVisible());
            break;
        case NotAnswered:
            idle();
            EXPECT_TRUE(answers().isEmpty());
            EXPECT_FALSE(manager->shownSerial().has_value());
            break;
        }
        // One reading of the process decides and names the question; none when not asking at all.
        EXPECT_EQ(processes.lookups(), lookups + (c.enabled ? 1 : 0));
        EXPECT_TRUE(monitorSets().isEmpty());
    }
}

TEST_F(UXPrivacyProtectionManagerTest, QuestionsWaitInTurnAndARefusedRightKeepsTheWindow)
{
    ASSERT_TRUE(setMonitor(monitorConfig(true, true)));
    configd->pushQuestions({mediaQuestion(1, 12, vk::MediaDeviceInfo::VIDEO),
                            mediaQuestion(2, 10, vk::MediaDeviceInfo::AUDIO)});
    ASSERT_TRUE(settle([&] { return showing(1); }));
    EXPECT_EQ(manager->queuedQuestionCount(), 1u);

    // Refused: the same question stays on screen, nothing is answered.
    agentThread->agent->setRightAnswer(KRAdminRightsName, KRAuthorityDenied);
    window().alwaysPressed();
    idle();
    EXPECT_TRUE(showing(1));
    EXPECT_TRUE(answers().isEmpty());
    EXPECT_TRUE(monitorSets().isEmpty());
    // Block then answers and the next question shows.
    window().denyButton()->performClick();
    ASSERT_TRUE(settle([&] { return showing(2) && answers().size() == 1; }));
    EXPECT_EQ(answers()[0].serial(), 1u);
    EXPECT_TRUE(answers()[0].action().has_block_as_match());

    // Granted: the executable goes on the microphone's whitelist with the right's token.
    agentThread->agent->setRightAnswer(KRAdminRightsName, KRAuthoritySuccess);
    window().alwaysPressed();
    ASSERT_TRUE(settle([&] { return answers().size() == 2 && monitorSets().size() == 1; }));
    EXPECT_TRUE(answers()[1].action().has_pass());
    EXPECT_EQ(answers()[1].serial(), 2u);
    const vk::MacMediaMonitorConfig sent = monitorSets()[0];
    ASSERT_EQ(sent.microphone_access_application_whitelist().path_size(), 1);
    EXPECT_EQ(sent.microphone_access_application_whitelist().path(0), "/usr/bin/zoom");
    EXPECT_EQ(sent.camera_access_application_whitelist().path_size(), 0);
    EXPECT_TRUE(configd->records(Request::SET_CONFIG_REQUEST)[0].request.has_token());
    EXPECT_FALSE(window().window()->isVisible());

    // The daemon takes it: the next question of that program for that device passes at once.
    ASSERT_TRUE(settle([&] { return cached().microphone_access_application_whitelist().path_size() == 1; }));
    configd->pushQuestions({mediaQuestion(3, 10, vk::MediaDeviceInfo::AUDIO)});
    ASSERT_TRUE(settle([&] { return answers().size() == 3; }));
    EXPECT_TRUE(answers()[2].action().has_pass());
    EXPECT_FALSE(manager->shownSerial().has_value());

    // The right was kept for 30 s.
    EXPECT_TRUE(suite->adminRights->isObtained());
    clock.advance(31);
    EXPECT_FALSE(suite->adminRights->isObtained());
}

// "Allow Always" whose exclusion cannot be kept. The right not held and
// the agent's authority not giving it: refused or not checked, the question
// stays and says why (a cancelled dialog says nothing) and takes no answer
// while it waits; the agent not answering, the program is allowed this time
// only, nothing goes to the whitelist and the user is told why. The right
// held and the configuration service refusing or leaving the whitelist
// unanswered: the answer has gone, and the user is told the same way.
TEST_F(UXPrivacyProtectionManagerTest, AlwaysWhoseExclusionCannotBeKeptStaysOrGoesOnceAndSaysWhy)
{
    QList<UXPrivacyProtectionManager::ExclusionNotKept> told;
    restartTelling(told);
    suite->adminRights->discard();
    const QString agentSilent = QStringLiteral("Velka's privileged agent is not answering.");
    quint32 serial = 60;
    for (const auto &c : KRTest::kRightRefusals) {
        SCOPED_TRACE(c.what);
        configd->clearRecords();
        told.clear();
        agentThread->agent->setRightAnswer(KRAdminRightsName, c.status);
        configd->pushQuestions({mediaQuestion(++serial, 12, vk::MediaDeviceInfo::AUDIO)});
        ASSERT_TRUE(settle([&] { return showing(serial); }));
        window().alwaysPressed();
        EXPECT_TRUE(window().isWaiting()) << "no answer while the right is asked for";
        EXPECT_FALSE(window().denyButton()->isEnabled());
        EXPECT_FALSE(window().allowButton()->menuButton()->isEnabled());
        window().denyButton()->performClick();
        ASSERT_TRUE(settle([&] { return !window().isWaiting(); }));
        idle();
        EXPECT_TRUE(monitorSets().isEmpty());
        if (c.line) {
            EXPECT_TRUE(showing(serial));
            EXPECT_EQ(window().statusLabel()->isHidden() ? QString() : window().statusLabel()->title(),
                      QString::fromUtf8(c.line));
            EXPECT_TRUE(answers().isEmpty()) << "Block was not taken while it waited";
            EXPECT_TRUE(told.isEmpty());
            window().denyButton()->performClick();
            ASSERT_TRUE(settle([&] { return answers().size() == 1; }));
            continue;
        }
        EXPECT_FALSE(window().window()->isVisible());
        ASSERT_EQ(answers().size(), 1);
        EXPECT_EQ(answers()[0].serial(), serial);
        EXPECT_TRUE(answers()[0].action().has_pass());
        // Told once the daemon has the answer.
        ASSERT_TRUE(settle([&] { return !told.isEmpty(); }));
        ASSERT_EQ(told.size(), 1);
        EXPECT_EQ(told[0].program, QStringLiteral("unknown-recorder"));
        EXPECT_EQ(told[0].mediaType, int(vk::MediaDeviceInfo::AUDIO));
        EXPECT_EQ(told[0].why, agentSilent);
        EXPECT_FALSE(told[0].noLongerAsked);
    }

    agentThread->agent->setRightAnswer(KRAdminRightsName, KRAuthoritySuccess);
    ASSERT_TRUE(suite->adminRights->obtain());
    const struct
    {
        const char *what;
        std::function<void()> fail;
        double limit;
        QString why;
    } unkept[] = {
        {"refused",
         [&] {
             configd->setError(Request::SET_CONFIG_REQUEST, vk::EC_PERMISSION_DENIED,
                               QStringLiteral("The daemon does not take it"));
         },
         0, QStringLiteral("The daemon does not take it")},
        {"unanswered",
         [&] {
             configd->setError(Request::SET_CONFIG_REQUEST, std::nullopt);
             configd->setUnanswered([](const Request &request) { return request.has_config(); });
         },
         KRConfigD::kSetConfigTimeLimit, QStringLiteral("Velka's configuration service is not answering.")},
    };
    for (const auto &c : unkept) {
        SCOPED_TRACE(c.what);
        c.fail();
        configd->clearRecords();
        told.clear();
        configd->pushQuestions({mediaQuestion(++serial, 12, vk::MediaDeviceInfo::VIDEO)});
        ASSERT_TRUE(settle([&] { return showing(serial); }));
        const double pressed = clock.now();
        window().alwaysPressed();
        EXPECT_FALSE(window().window()->isVisible()) << "answered at once";
        ASSERT_TRUE(settle([&] { return told.size() == 1; }, 60000));
        EXPECT_GE(clock.now() - pressed, c.limit);
        EXPECT_EQ(told[0].program, QStringLiteral("unknown-recorder"));
        EXPECT_EQ(told[0].mediaType, int(vk::MediaDeviceInfo::VIDEO));
        EXPECT_EQ(told[0].why, c.why);
        ASSERT_EQ(answers().size(), 1);
        EXPECT_TRUE(answers()[0].action().has_pass());
        EXPECT_EQ(monitorSets().size(), 1) << "sent with the right's token";
    }
    configd->setUnanswered(nullptr);
}

// A program inside a folder without a program of its own (no property
// list, or garbage in its place) is asked about and whitelisted as itself.
TEST_F(UXPrivacyProtectionManagerTest, TheAskingProgramIsNamedTruly)
{
    ASSERT_TRUE(setMonitor(monitorConfig(true, true)));
    const QString bare = dir.filePath(QStringLiteral("Shapes/bare/Foo.app/Contents/MacOS/payload"));
    writeFile(bare);
    const QString garbage = dir.filePath(QStringLiteral("Shapes/garbage/Foo.app/Contents/MacOS/payload"));
    writeFile(garbage);
    QFile list(dir.filePath(QStringLiteral("Shapes/garbage/Foo.app/Contents/Info.plist")));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("\xff\xfe not a property list {");
    list.close();
    processes.setExecutable(20, bare);
    processes.setExecutable(21, garbage);
    agentThread->agent->setRightAnswer(KRAdminRightsName, KRAuthoritySuccess);

    quint32 serial = 40;
    for (const auto &[pid, program] : {std::pair{20u, bare}, std::pair{21u, garbage}}) {
        SCOPED_TRACE(program.toStdString());
        configd->clearRecords();
        configd->pushQuestions({mediaQuestion(++serial, pid, vk::MediaDeviceInfo::VIDEO)});
        ASSERT_TRUE(settle([&] { return showing(serial); }));
        EXPECT_EQ(window().infoText()->title(), QStringLiteral(u"\u2068payload\u2069 requests access to your camera."));
        window().alwaysPressed();
        ASSERT_TRUE(settle([&] { return answers().size() == 1 && monitorSets().size() == 1; }));
        const vk::PathList whitelist = monitorSets()[0].camera_access_application_whitelist();
        ASSERT_GT(whitelist.path_size(), 0);
        EXPECT_EQ(QString::fromStdString(whitelist.path(whitelist.path_size() - 1)), program);
        ASSERT_TRUE(settle([&] {
            const auto &cachedList = cached().camera_access_application_whitelist();
            return cachedList.path_size() > 0 &&
                   QString::fromStdString(cachedList.path(cachedList.path_size() - 1)) == program;
        }));
    }
}

// The window waits for its answer: no close button, the window system's
// close request refused; Block then answers. The program's own close (its
// quit) is not refused.
TEST_F(UXPrivacyProtectionManagerTest, TheWindowWaitsForItsAnswer)
{
    ASSERT_TRUE(setMonitor(monitorConfig(true, true)));
    configd->pushQuestions({mediaQuestion(1, 12, vk::MediaDeviceInfo::VIDEO),
                            mediaQuestion(2, 12, vk::MediaDeviceInfo::VIDEO)});
    ASSERT_TRUE(settle([&] { return showing(1); }));
    EXPECT_FALSE(window().window()->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(UXTest::requestClose(window().window()));
    // The same request closes an ordinary window.
    UXBaseWindow ordinary(QRectF(0, 0, 100, 80));
    ordinary.orderFront();
    ASSERT_TRUE(ordinary.isVisible());
    EXPECT_TRUE(UXTest::requestClose(&ordinary));
    EXPECT_FALSE(ordinary.isVisible());
    idle();
    EXPECT_TRUE(showing(1));
    EXPECT_TRUE(answers().isEmpty());
    window().denyButton()->performClick();
    ASSERT_TRUE(settle([&] { return answers().size() == 1; }));
    EXPECT_TRUE(answers()[0].action().has_block_as_match());

    ASSERT_TRUE(settle([&] { return showing(2); }));
    EXPECT_TRUE(window().window()->close());
    EXPECT_FALSE(window().window()->isVisible());
    idle();
    EXPECT_EQ(answers().size(), 1) << "closing answers nothing";
}

// One registration per channel. A channel lost (the monitor stopped, so
// that the daemon forgets its questions): the question on screen and the
// one waiting stay until the daemon, asked on the new channel, has caught
// up without asking them again; then the one on screen says so and
// closes, and the waiting one goes.
TEST_F(UXPrivacyProtectionManagerTest, OneRegistrationPerChannelAndNothingLeftOnceNoLongerAsked)
{
    ASSERT_TRUE(setMonitor(monitorConfig(true, true)));
    configd->pushQuestionError(vk::EC_INVALID_OPERATION);
    ASSERT_TRUE(settle([&] { return manager->registrationCount() == 2 && manager->isRegistered(); }));
    configd->pushQuestions({mediaQuestion(1, 12, vk::MediaDeviceInfo::VIDEO),
                            mediaQuestion(2, 12, vk::MediaDeviceInfo::AUDIO)});
    ASSERT_TRUE(settle([&] { return showing(1); }));

    configd->stopComponent(vk::APP_MAC_MEDIA_MONITOR); // it forgets its questions
    configd->closeConnection();
    ASSERT_TRUE(settle([&] { return !manager->isRegistered(); }));
    EXPECT_TRUE(showing(1));
    EXPECT_EQ(manager->queuedQuestionCount(), 1u);
    ASSERT_TRUE(settle([&] { return window().isNoLongerAsked(); }));
    EXPECT_TRUE(showing(1));
    EXPECT_EQ(window().statusLabel()->title(), QStringLiteral("Velka no longer asks about this use of the camera."));
    EXPECT_FALSE(window().denyButton()->isEnabled());
    EXPECT_EQ(manager->queuedQuestionCount(), 0u);
    ASSERT_TRUE(settle([&] { return !window().window()->isVisible() && !manager->shownSerial(); }));
    ASSERT_TRUE(settle([&] { return manager->registrationCount() == 3 && manager->isRegistered(); }));
    configd->clearRecords();
    configd->pushQuestions({mediaQuestion(3, 12, vk::MediaDeviceInfo::VIDEO)});
    ASSERT_TRUE(settle([&] { return showing(3); }));
    window().denyButton()->performClick();
    ASSERT_TRUE(settle([&] { return answers().size() == 1; }));
    idle();
    EXPECT_EQ(answers().size(), 1);
    EXPECT_EQ(manager->registrationCount(), 3);
}

// The question on screen across the daemon's restart: asked again on the
// new connection it is the one shown, not a second; the answer given then
// goes on the new connection, once. With "Allow Always" and the exclusion
// not kept, the notice says the program was allowed this time only once
// the answer is delivered.
TEST_F(UXPrivacyProtectionManagerTest, AQuestionOnScreenStaysAcrossARestartAndIsAnsweredOnTheNewConnection)
{
    QList<UXPrivacyProtectionManager::ExclusionNotKept> told;
    restartTelling(told);
    ASSERT_TRUE(suite->adminRights->obtain());
    const vk::Question camera = mediaQuestion(70, 10, vk::MediaDeviceInfo::VIDEO);
    configd->pushQuestions({camera});
    ASSERT_TRUE(settle([&] { return showing(70); }));

    configd->stop();
    ASSERT_TRUE(settle([&] { return !suite->configD->isConnected(); }));
    // Back, it asks again what it still waits for, then catches up.
    ASSERT_TRUE(configd->start());
    ASSERT_TRUE(settle([&] {
        return manager->isRegistered() && configd->isSubscribed(configd->connectionIds().back(), 140);
    }));
    bool caughtUp = false;
    suite->configD->whenCaughtUp([&caughtUp](bool caught) { caughtUp = caught; });
    ASSERT_TRUE(settle([&] { return caughtUp; }));
    ASSERT_TRUE(configDBarrier());
    EXPECT_TRUE(showing(70));
    EXPECT_FALSE(window().isNoLongerAsked());
    EXPECT_EQ(manager->queuedQuestionCount(), 0u) << "not shown twice";

    configd->clearRecords();
    configd->setError(Request::SET_CONFIG_REQUEST, vk::EC_PERMISSION_DENIED, QStringLiteral("Not taken"));
    window().alwaysPressed();
    ASSERT_TRUE(settle([&] { return told.size() == 1 && manager->heldAnswerCount() == 0; }));
    EXPECT_FALSE(told[0].noLongerAsked);
    EXPECT_EQ(told[0].why, QStringLiteral("Not taken"));
    ASSERT_EQ(answers().size(), 1);
    EXPECT_EQ(answers()[0].serial(), 70u);
    EXPECT_TRUE(answers()[0].action().has_pass());
    EXPECT_EQ(configd->records(Request::ANSWER_TO_QUESTION_REQUEST)[0].connection, configd->connectionIds().back());
    configd->setError(Request::SET_CONFIG_REQUEST, std::nullopt);
}

// The monitor started again numbers its questions afresh: a question that
// reuses the number of the one on screen for another device and process is
// a new question. The camera window says it is no longer asked and its
// answer goes nowhere; the microphone question is shown in its turn and
// takes its own answer.
TEST_F(UXPrivacyProtectionManagerTest, ANumberReusedForAnotherAccessIsANewQuestion)
{
    ASSERT_TRUE(setMonitor(monitorConfig(true, true)));
    configd->pushQuestions({mediaQuestion(80, 10, vk::MediaDeviceInfo::VIDEO)});
    ASSERT_TRUE(settle([&] { return showing(80); }));
    configd->pushQuestions({mediaQuestion(80, 10, vk::MediaDeviceInfo::VIDEO)});
    idle();
    EXPECT_FALSE(window().isNoLongerAsked()) << "the same question asked again";
    EXPECT_EQ(manager->queuedQuestionCount(), 0u);

    configd->stopComponent(vk::APP_MAC_MEDIA_MONITOR);
    configd->startComponent(vk::APP_MAC_MEDIA_MONITOR);
    configd->pushQuestions({mediaQuestion(80, 12, vk::MediaDeviceInfo::AUDIO)});
    ASSERT_TRUE(settle([&] { return window().isNoLongerAsked(); }));
    EXPECT_EQ(window().accessText()->title(), QStringLiteral("Camera Access"));
    EXPECT_EQ(manager->queuedQuestionCount(), 1u);
    window().allowButton()->button()->performClick();
    ASSERT_TRUE(settle([&] {
        return showing(80) && !window().isNoLongerAsked() &&
               window().accessText()->title() == QStringLiteral("Microphone Access");
    }));
    idle();
    EXPECT_TRUE(answers().isEmpty()) << "nothing answered before the microphone's window";
    window().denyButton()->performClick();
    ASSERT_TRUE(settle([&] { return answers().size() == 1 && manager->heldAnswerCount() == 0; }));
    idle();
    ASSERT_EQ(answers().size(), 1);
    EXPECT_EQ(answers()[0].serial(), 80u);
    EXPECT_TRUE(answers()[0].action().has_block_as_match());
}

TEST_F(UXPrivacyProtectionManagerTest, AfterTerminateAnErrorIsNotFollowedByANewRegistration)
{
    // The manager ends while the error is handled, before its new registration.
    KRTest::LogCapture log(KRLogLevelError);
    log.onLine([&](const QString &line) {
        if (line.contains(QStringLiteral("Question handler error")))
            manager->terminate();
    });
    configd->pushQuestionError(vk::EC_INVALID_OPERATION);
    ASSERT_TRUE(settle([&] { return log.count(QStringLiteral("[ERROR]"), QStringLiteral("Question handler error")) == 1; }));
    clock.advance(1);
    KRTest::drainEvents();
    EXPECT_FALSE(manager->isRegistered());
    EXPECT_EQ(manager->registrationCount(), 1);
}

TEST_F(UXPrivacyProtectionManagerTest, WhereUnsupportedItStaysInert)
{
    auto inert = UXPrivacyProtectionManager::create({suite->configD, suite->adminRights, &processes, false});
    idle();
    EXPECT_EQ(inert->questionWindow(), nullptr);
    EXPECT_EQ(inert->registrationCount(), 0);
}

// The question shows the asking program's icon as it was handed over and
// the product's mark as it is drawn, in either layout: neither is mirrored.
TEST(UXMediaMonitorQuestionWindow, IconsAreNotMirroredRightToLeft)
{
    UX::setUILayoutDirection(UXUserInterfaceLayoutDirectionRightToLeft);
    UXMediaMonitorQuestionController controller;
    const QImage appIcon = UX::imageNamed(QStringLiteral("popover_camera_on"));
    controller.showQuestionForDevice(2, QStringLiteral("Video Recorder"), appIcon, [](bool, bool) { return true; });
    QList<QImage> shown;
    for (const UXView *view : controller.window()->findChildren<UXView *>()) {
        if (const auto *icon = dynamic_cast<const UXQuestionIconView *>(view))
            shown.append(icon->image());
    }
    controller.window()->orderOut();
    UX::resetUILayoutDirection();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown.contains(appIcon));
    EXPECT_TRUE(shown.contains(UX::imageNamed(QStringLiteral("notification_app_icon"))));
}

TEST(UXProcessExecutablesTest, ProcReadsTheExecutableOfALiveProcessOnly)
{
    const QString sleep = QStandardPaths::findExecutable(QStringLiteral("sleep"));
    ASSERT_FALSE(sleep.isEmpty());
    QProcess process;
    process.start(sleep, {QStringLiteral("30")});
    ASSERT_TRUE(process.waitForStarted());
    KRProcProcessExecutables processes;
    const qint64 pid = process.processId();
    const auto path = processes.executablePathForPid(pid);
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(QFileInfo(*path).canonicalFilePath(), QFileInfo(sleep).canonicalFilePath());
    process.kill();
    process.waitForFinished();
    EXPECT_FALSE(processes.executablePathForPid(pid).has_value()) << "gone";
    EXPECT_FALSE(processes.executablePathForPid(0).has_value());

    EXPECT_EQ(KRProcProcessExecutables::withoutDeletedMark(QStringLiteral("/opt/app/bin/app (deleted)")),
              QStringLiteral("/opt/app/bin/app"));
    EXPECT_EQ(KRProcProcessExecutables::withoutDeletedMark(QStringLiteral("/opt/app/bin/app")),
              QStringLiteral("/opt/app/bin/app"));
}

TEST(UXAppSelectDelegateTest, AdmitsApplicationsAndExecutablesOnly)
{
    QTemporaryDir dir;
    const QString app = dir.filePath(QStringLiteral("Viewer.app"));
    writeFile(app + QStringLiteral("/Contents/MacOS/Viewer"));
    const QString tool = dir.filePath(QStringLiteral("tool"));
    writeFile(tool);
    const QString link = dir.filePath(QStringLiteral("tool-link"));
    ASSERT_TRUE(QFile::link(tool, link));
    const QString text = dir.filePath(QStringLiteral("notes.txt"));
    writeFile(text, false);
    const QString folder = dir.filePath(QStringLiteral("Folder"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0700), 0);

    struct Case
    {
        QString path;
        bool enabled;
        bool valid;
    };
    for (const Case &c : std::vector<Case>{{app, true, true},
                                           {tool, true, true},
                                           {link, true, true},
                                           {QStringLiteral("/proc/self/exe"), true, true},
                                           // No program: a document, a folder, a FIFO, nothing.
                                           {text, false, false},
                                           {folder, true, false},
                                           {fifo, true, false},
                                           {dir.filePath(QStringLiteral("missing")), false, false}}) {
        SCOPED_TRACE(c.path.toStdString());
        const QUrl url = QUrl::fromLocalFile(c.path);
        EXPECT_EQ(UXAppSelectDelegate::panelShouldEnableURL(url), c.enabled);
        EXPECT_EQ(UXAppSelectDelegate::panelValidateURL(url), c.valid);
    }
}

} // namespace
