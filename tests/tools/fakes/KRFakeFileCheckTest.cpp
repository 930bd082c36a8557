// What the fake file checker does beyond answering: automatic actions of a
// scan, what it keeps across a restart, its record signal.
#include "tests/KR/scan/FCheckTestSupport.h"

#include "KR/vk/NSError+KRComponent.h"
#include "tests/support/TestSupport.h"

using namespace FCheckTest;
using Request = fc::ClientMessage;

namespace {

using FakeFileCheck = FCheckFixture;

} // namespace

TEST_F(FakeFileCheck, AppliesTheScansAutomaticActionsAndKeepsItsRecordsAcrossARestart)
{
    int recorded = 0;
    auto recordSlot = m_FCheck->recordSignal().subscribe([&recorded] { ++recorded; });
    auto connection = connect();
    auto threats = connection->threatRegistry();
    auto quarantine = connection->quarantine();
    subscribe(connection);

    const vk::FileThreat virus = KRFakeFileCheck::makeThreat(QStringLiteral("/tmp/virus"));
    const vk::FileThreat adware =
        KRFakeFileCheck::makeThreat(QStringLiteral("/tmp/ads"), QStringLiteral("Adware.Fake"), vk::SE_ADWARE);
    KRFakeScanScript script;
    script.steps << KRFakeScanStep::found({virus, adware});
    m_FCheck->queueScanScript(script);
    // Infections are cured, the rest quarantined, incurable ones quarantined.
    m_FCheck->setActionResult(Request::CURE_THREAT_REQUEST, vk::EC_CAN_NOT_BE_CURED);
    KRScanRequest request;
    request.setPaths({QStringLiteral("/tmp")});
    request.setSettings(KRScanSettings::defaultScanSettings());
    auto process = connection->scan(request);
    ASSERT_TRUE(KRTest::waitFor([&] { return process->isFinished(); }));
    EXPECT_TRUE(process->error()->is(KRVKErrorDomain, vk::EC_OK));
    ASSERT_TRUE(KRTest::waitFor([&] { return threats->count() == 2 && quarantine->count() == 2; }));
    for (const KRFileThreatPtr &record : threats->allThreats()) {
        EXPECT_TRUE(record->isInFinalState()) << record->path().value_or(QString());
        EXPECT_EQ(record->lastAction(), unsigned(KRActionQuarantine));
    }
    const auto kept = m_FCheck->threats();
    ASSERT_EQ(kept.size(), 2);
    const auto &history = kept.first().report().object() == "/tmp/virus" ? kept.first().history() : kept.last().history();
    ASSERT_EQ(history.size(), 2);
    EXPECT_EQ(history.Get(0).action(), vk::FILE_ACTION_CURE);
    EXPECT_EQ(history.Get(0).result(), vk::EC_CAN_NOT_BE_CURED);
    EXPECT_EQ(history.Get(1).action(), vk::FILE_ACTION_QUARANTINE);
    EXPECT_EQ(history.Get(1).result(), vk::EC_OK);

    // Killed and started again: the threats and the quarantine are kept.
    m_FCheck->stop();
    ASSERT_TRUE(KRTest::waitFor([&] { return !connection->isOpen(); }));
    ASSERT_TRUE(m_FCheck->start());
    auto next = connect();
    auto nextThreats = next->threatRegistry();
    auto nextQuarantine = next->quarantine();
    ASSERT_TRUE(KRTest::waitFor([&] { return nextThreats->count() == 2 && nextQuarantine->count() == 2; }));
    EXPECT_EQ(recorded, m_FCheck->records().size());
}
