// The two records of the user's defaults, on the fake defaults and on the
// settings file.
#include "KR/scan/KRScanRequest.h"
#include "KR/sys/KRProxySettings.h"
#include "UX/settings/UXConfig.h"
#include "UX/settings/UXPersistentData.h"
#include "platform/KRFakeScheduler.h"
#include "platform/KRFakeSecretService.h"
#include "platform/KRFakeSystemProxy.h"
#include "platform/KRFakeUserDefaults.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sys/stat.h>
#include <limits>

namespace {

// config keeps using the defaults it is built on, so they are declared before it and outlive it.
// systemProxy and secrets are not handed to config, yet proxySettings() reads what the tests put
// in them, so they have to exist while it is called.
struct RecordFixture : ::testing::Test
{
    KRFakeUserDefaults defaults;
    KRFakeSystemProxy systemProxy;
    KRFakeSecretService secrets;
    UXConfig config{defaults};
    std::vector<QString> events; // "change" and "reset", in firing order
    KRSubscriptions subscriptions;

    // A new subscriber is called once on the next turn. Draining and clearing here removes that
    // call, together with signals still queued from earlier setters, so events holds only what
    // happens after follow().
    void follow(UXPersistentStorage &storage)
    {
        subscriptions += storage.subscribe([this] { events.push_back(QStringLiteral("change")); });
        subscriptions += storage.subscribeToRemoveAllObjects([this] { events.push_back(QStringLiteral("reset")); });
        KRTest::drainEvents();
        events.clear();
    }
};

TEST_F(RecordFixture, AFreshRecordGivesTheDefaults)
{
    EXPECT_TRUE(config.soundEnabled());
    EXPECT_TRUE(config.notificationsEnabled());
    EXPECT_TRUE(config.scanPauseIfWorkOnBattery());
    EXPECT_FALSE(config.scanAutoActions());
    EXPECT_FALSE(config.showDebugPanel());
    EXPECT_FALSE(config.outputLogToFile());
    EXPECT_EQ(config.scanSettingsTimeout(), 3600.0);
    // An absent record is told apart from an empty one: content() has no value until something is
    // stored, and holds an empty map after removeAllObjects().
    EXPECT_FALSE(config.content());
    UXPersistentData data(defaults);
    EXPECT_FALSE(data.lastUpdateTime());
    // Without a stored time the answer is -1. A stored time that lies in the future gives a
    // negative count too, so the sign alone does not prove that the time is missing.
    EXPECT_EQ(data.daysFromLastUpdate(), -1);
    EXPECT_FALSE(data.diskAccessRightsURL());
    EXPECT_EQ(defaults.writeCount(), 0) << "reading writes nothing";
}

TEST_F(RecordFixture, ASetterStoresOnlyAChangeAndSignalsAfterTheCallReturns)
{
    follow(config);
    // True is already the value read from the empty record, so setting it is no change: no key is
    // written and nobody is told.
    config.setSoundEnabled(true);
    KRTest::drainEvents();
    EXPECT_EQ(defaults.writeCount(), 0);
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(config.content());

    config.setSoundEnabled(false);
    EXPECT_TRUE(events.empty()) << "the subscriber runs on a later turn";
    // Only the key that was set is stored. The other settings stay out of the record and keep
    // coming from the defaults.
    EXPECT_EQ(config.content(), (QVariantMap{{QStringLiteral("SoundEnabled"), false}}));
    EXPECT_EQ(defaults.synchronizeCount(), 1);
    KRTest::drainEvents();
    EXPECT_EQ(events, std::vector<QString>{QStringLiteral("change")});

    // Doubles: the same value stores nothing, NaN always counts as a change.
    events.clear();
    // 3600 is the default, so this call stores nothing. Of the two calls with 12.5, only the first
    // does.
    config.setScanSettingsTimeout(3600.0);
    config.setScanSettingsTimeout(12.5);
    config.setScanSettingsTimeout(12.5);
    EXPECT_EQ(config.scanSettingsTimeout(), 12.5);
    const int writes = defaults.writeCount();
    // NaN is not equal even to itself, so a comparison with the stored value finds a difference
    // each time and both calls write.
    config.setScanSettingsTimeout(std::nan(""));
    config.setScanSettingsTimeout(std::nan(""));
    EXPECT_EQ(defaults.writeCount(), writes + 2);
    KRTest::drainEvents();
    // One signal for 12.5 and one for each NaN.
    EXPECT_EQ(events.size(), 3u);
}

TEST_F(RecordFixture, ANewSubscriberIsCalledOnceOnTheNextTurn)
{
    int calls = 0;
    auto slot = config.subscribe([&] { ++calls; });
    EXPECT_EQ(calls, 0);
    KRTest::drainEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(defaults.writeCount(), 0);
}

TEST_F(RecordFixture, RemovingAllObjectsEmptiesTheRecordAndSignalsChangeBeforeReset)
{
    config.setSoundEnabled(false);
    config.setScanAutoActions(true);
    follow(config);
    // The second round empties a record that is already empty. Unlike a setter given the same
    // value, it still signals both the change and the reset.
    for (int round = 0; round < 2; ++round) {
        config.removeAllObjects();
        EXPECT_EQ(config.content(), QVariantMap()) << "the key stays, empty";
        EXPECT_TRUE(config.soundEnabled());
        KRTest::drainEvents();
        EXPECT_EQ(events, (std::vector<QString>{QStringLiteral("change"), QStringLiteral("reset")}));
        events.clear();
    }
}

TEST_F(RecordFixture, ProxySettingsAreStoredOnEveryCallWithoutThePassword)
{
    systemProxy.setProxies({{KRSystemProxyHTTPEnable, true},
                            {KRSystemProxyHTTPProxy, QStringLiteral("sys.example")},
                            {KRSystemProxyHTTPPort, 8080}});
    EXPECT_EQ(config.proxySettings().host(), QStringLiteral("sys.example")) << "the system's proxy when none is stored";

    KRProxySettings proxy;
    proxy.setEnabled(true);
    proxy.setHost(QStringLiteral("proxy.example"));
    proxy.setPort(3128);
    proxy.setUserName(QStringLiteral("bob"));
    proxy.setPassword(QStringLiteral("secret-proxy-word"));
    follow(config);
    config.setProxySettings(proxy);
    // Unlike the setters for single values, this one does not compare with what is stored, so
    // equal settings give a second change signal.
    config.setProxySettings(proxy);
    KRTest::drainEvents();
    EXPECT_EQ(events.size(), 2u) << "equal settings are stored again";

    // The raw stored bytes are read here, not the decoded settings, since the check is about what
    // would reach the file.
    const QByteArray stored = config.objectForKey(QStringLiteral("ProxySettings")).toByteArray();
    EXPECT_FALSE(stored.contains("secret-proxy-word"));
    // The password comes back from the secret store only.
    secrets.addInternetPassword(QStringLiteral("proxy.example"), QStringLiteral("bob"), 3128,
                                KRSecProtocolTypeHTTPProxy, QStringLiteral("from-store"));
    const KRProxySettings read = config.proxySettings();
    EXPECT_TRUE(read.isEnabled());
    EXPECT_EQ(read.host(), QStringLiteral("proxy.example"));
    EXPECT_EQ(read.port(), 3128u);
    EXPECT_EQ(read.userName(), QStringLiteral("bob"));
    EXPECT_EQ(read.password(), QStringLiteral("from-store"));

    // Bytes that are not ours read as the system's proxy.
    for (const QByteArray &bad : {QByteArray("garbage"), QByteArray(R"({"Version":2,"ProxyEnabled":true,"ProxyPort":1})"),
                                  QByteArray(R"({"Version":1,"ProxyEnabled":"yes","ProxyPort":1})")}) {
        // The three cases are bytes that are not JSON, a version other than 1, and a text where a
        // boolean belongs. setObject() puts them into the record directly, without the encoding of
        // setProxySettings().
        config.setObject(bad, QStringLiteral("ProxySettings"));
        EXPECT_EQ(config.proxySettings().host(), QStringLiteral("sys.example")) << bad.constData();
    }
}

TEST_F(RecordFixture, TheScanRequestTakesTheExclusionsAndReportsOnlyWithoutAutomaticActions)
{
    const QSet<QString> paths{QStringLiteral("/home/a"), QStringLiteral("/home/b")};
    // The automatic actions are still off, as in a fresh record, and the request takes its timeout
    // from the same configuration.
    KRScanRequest request = config.scanRequestWithPath(paths, {}, false);
    EXPECT_EQ(request.paths(), paths);
    EXPECT_TRUE(request.excludedPaths().isEmpty());
    EXPECT_FALSE(request.isCheckProcesses());
    EXPECT_EQ(request.settings().actionSet(), KRActionSet()) << "report only";
    EXPECT_EQ(request.settings().timeout(), 3600.0);

    config.setScanAutoActions(true);
    request = config.scanRequestWithPath(paths, {QStringLiteral("/x")}, true);
    EXPECT_EQ(request.settings().actionSet(), KRActionSet::defaultActionSet());
    EXPECT_EQ(request.excludedPaths(), QSet<QString>{QStringLiteral("/x")});
    EXPECT_TRUE(request.isCheckProcesses());
}

TEST_F(RecordFixture, DefaultScanExclusionsAndTheLogFile)
{
    const auto paths = UXConfig::_defaultScanExcludedPaths();
    // An assertion, not an expectation, because the lines below index up to 4 and must not run on
    // a shorter list.
    ASSERT_EQ(paths.size(), 5);
    EXPECT_EQ(paths[1].path(), QStringLiteral("/.fseventsd"));
    EXPECT_EQ(paths[4].path(), QStringLiteral("/Network"));
    for (const auto &entry : paths) {
        EXPECT_TRUE(entry.excludedFromScanner());
        EXPECT_FALSE(entry.excludedFromSentraGuard());
    }
    EXPECT_TRUE(UXConfig::outputLogFileURL().isLocalFile());
    EXPECT_TRUE(UXConfig::outputLogFileURL().path().endsWith(QStringLiteral(".txt")));
}

TEST_F(RecordFixture, PersistentDataKeepsTheUpdateTimeAndTheDiskLocation)
{
    UXPersistentData data(defaults);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    data.setLastUpdateTime(now.addSecs(-36 * 3600));
    // The same now is used for storing and for counting, so the time the test takes cannot matter:
    // 36 hours are a day and a half and count as 1.
    EXPECT_EQ(data.daysFromLastUpdate(now), 1);
    // Passing no time removes the key but leaves the record in place, so content() can still be
    // dereferenced on the next line.
    data.setLastUpdateTime(std::nullopt);
    EXPECT_FALSE(data.content()->contains(QStringLiteral("LastUpdateTime")));
    data.setLastUpdateTimeToNow();
    EXPECT_EQ(data.daysFromLastUpdate(), 0);

    data.setDiskAccessRightsURL(QUrl::fromLocalFile(QStringLiteral("/media/disk")));
    // The location is stored as the bytes of the local path, without the file scheme. The getter
    // turns them back into a file URL.
    EXPECT_EQ(data.objectForKey(QStringLiteral("DiskAccessRightsURL")).toByteArray(), QByteArray("/media/disk"));
    EXPECT_EQ(data.diskAccessRightsURL(), QUrl::fromLocalFile(QStringLiteral("/media/disk")));
    // A URL that is not a local file cannot be stored as a path, so it clears the location set
    // before.
    data.setDiskAccessRightsURL(QUrl(QStringLiteral("https://example.com/x")));
    EXPECT_FALSE(data.diskAccessRightsURL()) << "no path: the key goes";
    // Written past the setter, a relative path does reach the record. The getter must treat it as
    // no location.
    data.setObject(QByteArray("relative/path"), QStringLiteral("DiskAccessRightsURL"));
    EXPECT_FALSE(data.diskAccessRightsURL());
}

TEST_F(RecordFixture, DaysFromTheLastUpdateCountWholeElapsedDays)
{
    UXPersistentData data(defaults);
    const QDateTime base(QDate(2024, 3, 10), QTime(12, 0), Qt::UTC);
    data.setLastUpdateTime(base);
    // The count is cut towards zero, not rounded down: 23 hours before the stored time give 0
    // where rounding down would give -1. In the same way 36 hours give 1, and exactly 48 hours
    // before give -2.
    struct Case
    {
        qint64 seconds;
        qint64 days;
    } cases[] = {{23 * 3600, 0}, {-23 * 3600, 0}, {36 * 3600, 1}, {-48 * 3600, -2}, {0, 0}, {24 * 3600 * 10, 10}};
    for (const Case &c : cases)
        EXPECT_EQ(data.daysFromLastUpdate(base.addSecs(c.seconds)), c.days) << c.seconds;
}

TEST(UXPersistentStorage, UnsignedValuesAndMillisecondsAreClamped)
{
    EXPECT_EQ(UX::unsignedValue(QVariant(-3)), 0u);
    // Converting a double that is out of range to an integer is undefined in C++, so the value has
    // to be limited before the conversion. 1e30 is far above the largest 64-bit number, about
    // 1.8e19.
    EXPECT_EQ(UX::unsignedValue(QVariant(1e30)), std::numeric_limits<quint64>::max());
    EXPECT_EQ(UX::unsignedValue(QVariant(std::nan(""))), 0u);
    EXPECT_EQ(UX::unsignedValue(QVariant(QStringLiteral("2193"))), 2193u);
    // Text that is no number gives no value instead of 0, so a caller can tell it from a real
    // zero.
    EXPECT_EQ(UX::unsignedValue(QVariant(QStringLiteral("nope"))), std::nullopt);
    // 1e12 seconds are 1e15 milliseconds, while 32 bits end at 4294967295.
    EXPECT_EQ(UX::millisecondsFromSeconds32(1e12), std::numeric_limits<quint32>::max());
    EXPECT_EQ(UX::millisecondsFromSeconds32(-5), 0u);
    EXPECT_EQ(UX::millisecondsFromSeconds32(std::nan("")), 0u);
    EXPECT_EQ(UX::millisecondsFromSeconds32(1.5), 1500u);
    // 0.0019 seconds are 1.9 milliseconds. The fraction is cut off, not rounded up to 2.
    EXPECT_EQ(UX::millisecondsFromSeconds32(0.0019), 1u);
    EXPECT_EQ(UX::millisecondsFromSeconds64(1e300), std::numeric_limits<quint64>::max());
    EXPECT_EQ(UX::millisecondsFromSeconds64(90.5), 90500u);
    EXPECT_EQ(UX::millisecondsFromSeconds64(-std::numeric_limits<double>::infinity()), 0u);
}

TEST(KRSettingsUserDefaults, ValuesKeepTheirTypesInTheFile)
{
    KRFakeScheduler clock; // the last save waits for the file read at start on this clock
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Velka/Velka.conf"));
    const QDateTime when(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC);
    {
        // The store lives in its own block, so that it is destroyed and its last save done before
        // the file is opened again below. Both records are declared after it and go first.
        KRSettingsUserDefaults defaults(path);
        UXConfig config(defaults);
        config.setSoundEnabled(false);
        config.setScanSettingsTimeout(12.5);
        config.setObject(QVariant::fromValue<qulonglong>(2193), QStringLiteral("HQServerPort"));
        UXPersistentData data(defaults);
        data.setLastUpdateTime(when);
        data.setDiskAccessRightsURL(QUrl::fromLocalFile(QStringLiteral("/media/disk")));
    }
    ASSERT_TRUE(QFile::exists(path));
    KRSettingsUserDefaults reopened(path);
    UXConfig config(reopened);
    EXPECT_FALSE(config.soundEnabled());
    EXPECT_EQ(config.scanSettingsTimeout(), 12.5);
    // The type is checked besides the value because the text "false" would also convert to the
    // boolean false and hide a lost type.
    EXPECT_EQ(config.objectForKey(QStringLiteral("SoundEnabled")).typeId(), QMetaType::Bool);
    EXPECT_EQ(config.objectForKey(QStringLiteral("HQServerPort")).toULongLong(), 2193u);
    UXPersistentData data(reopened);
    EXPECT_EQ(data.lastUpdateTime(), when);
    EXPECT_EQ(data.diskAccessRightsURL(), QUrl::fromLocalFile(QStringLiteral("/media/disk")));
    reopened.removeObjectForKey(QStringLiteral("Config"));
    EXPECT_FALSE(reopened.objectForKey(QStringLiteral("Config")).isValid());
}

} // namespace

// A settings file that is not the program's (a FIFO, a directory, an
// oversized file) never holds the start: it is left as it was for the
// session, and the records built on the store start with defaults and keep
// what is set in memory.
TEST(KRSettingsUserDefaults, AnUnreadableFileIsLeftAsItIsAndTheRecordsWorkInMemory)
{
    QTemporaryDir dir;
    // The two lines at the front are 19 bytes long and the filler alone is as long as the limit,
    // so the file is 19 bytes too large.
    const QByteArray big = "[General]\nConfig=1\n" + QByteArray(KRSettingsUserDefaults::kMaxFileSize, ';');
    struct Case {
        const char *name;
        // The function returns void because the ASSERT macros used in the cases need that. A
        // failed one leaves only this function, not the whole test.
        std::function<void(const QString &)> make;
        QString reason;
    } cases[] = {
        {"fifo", [](const QString &path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); },
         QStringLiteral("it is not a regular file")},
        {"directory", [](const QString &path) { ASSERT_TRUE(QDir().mkpath(path)); }, QStringLiteral("it is not a regular file")},
        {"big",
         [&](const QString &path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write(big);
         },
         QStringLiteral("it is larger than 4194304 bytes, more than the program's settings can be")},
    };
    for (const Case &c : cases) {
        const QString path = dir.filePath(QLatin1String(c.name) + QStringLiteral(".conf"));
        c.make(path);
        {
            // Opening a FIFO for reading normally blocks until something opens it for writing, and
            // here nothing does. The constructor must therefore find out what the path is without
            // waiting on it.
            KRSettingsUserDefaults defaults(path);
            EXPECT_EQ(defaults.unreadableReason(), c.reason) << c.name;
            EXPECT_TRUE(defaults.setAsidePath().isEmpty()) << c.name;
            UXConfig config(defaults);
            EXPECT_TRUE(config.soundEnabled()) << c.name << ": the default";
            config.setSoundEnabled(false);
            EXPECT_FALSE(config.soundEnabled()) << c.name << ": kept for the session";
            // The setting lives in memory only, and synchronize() reports that it was not saved.
            EXPECT_FALSE(defaults.synchronize()) << c.name;
        }
        // The first store has been destroyed by now. The same reason here shows that its end did
        // not replace the file either.
        KRSettingsUserDefaults reopened(path);
        EXPECT_EQ(reopened.unreadableReason(), c.reason) << c.name << ": still there, as it was";
    }
    EXPECT_EQ(QFileInfo(dir.filePath(QStringLiteral("big.conf"))).size(), big.size());
    // QDir lists a FIFO only with the System flag, and Hidden would reveal a leftover whose name
    // begins with a dot. Three entries means one for each case.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).size(), 3)
        << "nothing set aside, nothing written beside";
}
