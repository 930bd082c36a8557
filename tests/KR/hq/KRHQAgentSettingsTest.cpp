// The central-management connection settings and their secret-store items.
#include "KR/hq/KRHQAgentSettings.h"
#include "KR/hq/KRKeychain.h"
#include "platform/KRFakeSecretService.h"
#include "schema/hqconnection.pb.h"
#include "tests/support/LogCapture.h"

#include <QCryptographicHash>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Works out the expected digest apart from the code under test, as lowercase hex of the SHA-1
// hash.
QString digest(const char *text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha1).toHex());
}

KRHQAgentSettings station()
{
    KRHQAgentSettings settings;
    settings.setServerAddress(QStringLiteral("10.0.0.1"));
    settings.setConnectAsNewbie(false);
    settings.setStationID(QStringLiteral("st1"));
    settings.setStationPassword(QStringLiteral("station-secret"));
    settings.setPublicKey(QByteArray("public key"));
    settings.setCertificate(QByteArray("certificate"));
    return settings;
}

TEST(KRHQAgentSettings, DefaultsAndNames)
{
    KRHQAgentSettings settings;
    EXPECT_EQ(settings.serverPort(), 2193u);
    EXPECT_TRUE(settings.connectAsNewbie());
    EXPECT_EQ(settings.compressionMode(), 0u);
    EXPECT_EQ(settings.encriptionMode(), 0u);
    // The default port alone makes no address: without a host there is no address string, and so
    // no item names either.
    EXPECT_FALSE(settings.serverAddressString());
    EXPECT_FALSE(settings.certificateName());
    settings.setServerAddress(QString());
    EXPECT_FALSE(settings.publicKeyName()) << "an empty address names nothing";

    settings.setServerAddress(QStringLiteral("10.0.0.1"));
    EXPECT_EQ(settings.serverAddressString(), QStringLiteral("10.0.0.1:2193"));
    // Both names end in the digest of address and port together and differ only in their prefix,
    // which keeps key and certificate of one server apart.
    EXPECT_EQ(settings.certificateName(), QStringLiteral("com.velka.pem.") + digest("10.0.0.1:2193"));
    EXPECT_EQ(settings.publicKeyName(), QStringLiteral("com.velka.pub.") + digest("10.0.0.1:2193"));
    settings.setServerPort(2194);
    // The name follows the current port, so a record whose port has changed looks for different
    // items than the ones saved before.
    EXPECT_EQ(settings.publicKeyName(), QStringLiteral("com.velka.pub.") + digest("10.0.0.1:2194"));
    EXPECT_FALSE(settings.description().contains(QStringLiteral("secret")));
}

TEST(KRHQAgentSettings, EqualityLeavesThePublicKeyOutAndAbsentFieldsMatchNothing)
{
    const KRHQAgentSettings a = station();
    KRHQAgentSettings b = station();
    b.setPublicKey(QByteArray("another key"));
    EXPECT_TRUE(a.isEqual(b));
    b.setEncriptionMode(1);
    EXPECT_FALSE(a.isEqual(b));

    KRHQAgentSettings noCertificate = station();
    noCertificate.setCertificate(std::nullopt);
    const KRHQAgentSettings alsoNone = noCertificate;
    // Two records with the same content are unequal when both lack the certificate, since an
    // absent field matches nothing. The next check passes because a record compared with itself is
    // equal whatever it lacks.
    EXPECT_FALSE(noCertificate.isEqual(alsoNone));
    EXPECT_TRUE(noCertificate.isEqual(noCertificate));
}

TEST(KRHQAgentSettings, TheConnectionMessage)
{
    KRHQAgentSettings settings = station();
    // Port 0 stands for no port of its own: the message still carries 2193.
    settings.setServerPort(0);
    settings.setCompressionMode(1);
    settings.setEncriptionMode(2);
    vk::HQConnection message = settings.vkHqConnection();
    EXPECT_EQ(message.server(), "10.0.0.1:2193");
    EXPECT_EQ(message.login(), "st1");
    EXPECT_EQ(message.password(), "station-secret");
    EXPECT_EQ(message.public_key(), "public key");
    EXPECT_FALSE(message.newbie());
    // Both fields are optional in the message, so presence and value are checked apart.
    // Compression mode 1 gives a present true, and encryption mode 2 gives a present false, which
    // differs from leaving the field out.
    EXPECT_TRUE(message.has_compress() && message.compress());
    EXPECT_TRUE(message.has_encrypt() && !message.encrypt());

    settings.setStationPassword(std::nullopt);
    settings.setCompressionMode(0);
    // Modes outside the known ones leave their field out, as 7 does here for encryption and 0 does
    // for compression.
    settings.setEncriptionMode(7);
    message = settings.vkHqConnection();
    // For a known station a missing password is sent as an empty field and not left out.
    EXPECT_TRUE(message.has_password());
    EXPECT_EQ(message.password(), "");
    EXPECT_FALSE(message.has_compress());
    EXPECT_FALSE(message.has_encrypt());

    settings.setConnectAsNewbie(true);
    // The station ID is still set on the record, yet neither login nor password goes into the
    // message of a new station.
    message = settings.vkHqConnection();
    EXPECT_FALSE(message.has_login());
    EXPECT_FALSE(message.has_password());
    EXPECT_TRUE(message.newbie());
}

TEST(KRHQAgentSettings, SavesAndLoadsItsSecrets)
{
    KRFakeSecretService secrets;
    const KRHQAgentSettings saved = station();
    ASSERT_TRUE(saved.saveConnectionSettingsToKeychain());
    // The password is filed under the address with the station ID as its account. The certificate
    // lies under one fixed service, with the digest name as its account.
    EXPECT_EQ(secrets.genericItem(QStringLiteral("10.0.0.1:2193"), QStringLiteral("st1")), QByteArray("station-secret"));
    EXPECT_EQ(secrets.genericItem(QStringLiteral("com.velka.hq_server"), *saved.certificateName()),
              QByteArray("certificate"));

    KRHQAgentSettings loaded;
    // Only the fields that name the items are set: the address for key and certificate, the
    // station ID for the password. Everything compared below must therefore come from the store.
    loaded.setServerAddress(QStringLiteral("10.0.0.1"));
    loaded.setConnectAsNewbie(false);
    loaded.setStationID(QStringLiteral("st1"));
    ASSERT_TRUE(loaded.loadConnectionSettingsFromKeychain());
    EXPECT_EQ(loaded.stationPassword(), QStringLiteral("station-secret"));
    EXPECT_EQ(loaded.publicKey(), QByteArray("public key"));
    EXPECT_EQ(loaded.certificate(), QByteArray("certificate"));

    // A new station touches no password; a missing key and certificate fail the load.
    KRHQAgentSettings newbie;
    newbie.setServerAddress(QStringLiteral("10.9.9.9"));
    // Forgets the calls of the earlier saves, so that the search below sees only what this save
    // did.
    secrets.clearOperations();
    EXPECT_TRUE(newbie.saveConnectionSettingsToKeychain()) << "nothing to hold, nothing failed";
    // A password operation is listed as address, slash and station ID, so this text finds one for
    // any ID. Key and certificate items carry a digest instead and do not match.
    EXPECT_FALSE(secrets.operations().join(QLatin1Char(' ')).contains(QStringLiteral("10.9.9.9:2193/")));
    EXPECT_FALSE(newbie.loadConnectionSettingsFromKeychain());
    EXPECT_TRUE(KRHQAgentSettings().saveConnectionSettingsToKeychain()) << "no names, nothing held";

    // Without a station ID no password can be stored.
    KRHQAgentSettings noID = station();
    noID.setStationID(QString());
    // This record is not a new station and does hold a password, but without an ID there is no
    // account to file it under, so the save reports failure.
    EXPECT_FALSE(noID.saveConnectionSettingsToKeychain());
}

// The keys do not hang on the password: an empty one clears the old
// password, a station without an ID has none to store, and the keys are
// stored and loaded all the same.
TEST(KRHQAgentSettings, TheKeysAreKeptWhateverBecomesOfThePassword)
{
    KRFakeSecretService secrets;
    ASSERT_TRUE(station().saveConnectionSettingsToKeychain());
    KRHQAgentSettings cleared = station();
    cleared.setStationPassword(QString());
    cleared.setPublicKey(QByteArray("new key"));
    secrets.clearOperations();
    KRHQAgentSettings::KeychainKept kept;
    // The result and the kept flags answer different questions. The result is false for a known
    // station left without a stored password, while the flags tell only whether a secret the
    // record held was lost.
    EXPECT_FALSE(cleared.saveConnectionSettingsToKeychain(&kept));
    EXPECT_FALSE(secrets.genericItem(QStringLiteral("10.0.0.1:2193"), QStringLiteral("st1")));
    EXPECT_EQ(secrets.genericItem(QStringLiteral("com.velka.hq_server"), *cleared.publicKeyName()),
              QByteArray("new key"));
    EXPECT_TRUE(kept.all()) << "an empty password is nothing to keep";
    // The password step comes first, and the key is still written after it.
    EXPECT_EQ(secrets.operations().value(0), QStringLiteral("remove 10.0.0.1:2193/st1"));

    // Connected without a station ID (the sheet's default): the key is kept
    // and comes back after a restart.
    KRHQAgentSettings noID = station();
    noID.setStationID(std::nullopt);
    noID.setStationPassword(std::nullopt);
    // A value not stored before, so the load below cannot pass with the key left from the previous
    // save.
    noID.setPublicKey(QByteArray("key without an ID"));
    EXPECT_FALSE(noID.saveConnectionSettingsToKeychain(&kept));
    EXPECT_TRUE(kept.all());
    KRHQAgentSettings loaded;
    loaded.setServerAddress(QStringLiteral("10.0.0.1"));
    loaded.setConnectAsNewbie(false);
    EXPECT_FALSE(loaded.loadConnectionSettingsFromKeychain()) << "no password";
    // A load that returns false can still have filled in fields, so the result alone does not tell
    // whether the record is unchanged.
    EXPECT_EQ(loaded.publicKey(), QByteArray("key without an ID"));
}

// Without a secret store nothing is kept, and the result says which of the
// record's secrets are lost.
TEST(KRHQAgentSettings, WhatWasNotKeptIsTold)
{
    KRFakeSecretService secrets;
    KRTest::LogCapture quiet(KRLogLevelNotice + 1);
    // A queued failure is used up by one store call, and a save stores the password, then the key,
    // then the certificate. Three failures therefore lose all three secrets, while a single one
    // hits the password and lets the other two through.
    const struct
    {
        const char *what;
        std::function<void()> fail;
        KRHQAgentSettings::KeychainKept kept;
    } cases[] = {
        {"no store", [&] { secrets.failNext(KRFakeSecretService::Store, KRSecNotAvailable);
                          secrets.failNext(KRFakeSecretService::Store, KRSecNotAvailable);
                          secrets.failNext(KRFakeSecretService::Store, KRSecNotAvailable); },
         {false, false, false}},
        {"the password alone", [&] { secrets.failNext(KRFakeSecretService::Store, KRSecInteractionNotAllowed); },
         {false, true, true}},
        {"everything kept", [] {}, {true, true, true}},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.what);
        // The fake store is shared by all cases, so each case must use up the failures it queues,
        // or they would hit the save of the next one.
        test.fail();
        KRHQAgentSettings::KeychainKept kept;
        EXPECT_EQ(station().saveConnectionSettingsToKeychain(&kept), test.kept.all());
        EXPECT_EQ(kept, test.kept);
    }
}

TEST(KRHQAgentSettings, SaveResultFollowsTheKeyAndTheCertificate)
{
    KRFakeSecretService secrets;
    KRTest::LogCapture quiet(KRLogLevelNotice + 1);
    KRHQAgentSettings settings = station();
    // A new station stores no password, so the first store call of the save is the one for the
    // public key.
    settings.setConnectAsNewbie(true);
    secrets.failNext(KRFakeSecretService::Store, KRSecInternalError); // the public key
    EXPECT_FALSE(settings.saveConnectionSettingsToKeychain());
    secrets.failNext(KRFakeSecretService::Remove, KRSecInternalError); // clearing the absent key
    // With no key in the record the save removes the stored item instead. A failure there does not
    // count, as no secret of the record is lost by it.
    settings.setPublicKey(std::nullopt);
    EXPECT_TRUE(settings.saveConnectionSettingsToKeychain());
    // The record has no key any more, so this failure reaches the certificate.
    secrets.failNext(KRFakeSecretService::Store, KRSecInternalError); // the certificate
    EXPECT_FALSE(settings.saveConnectionSettingsToKeychain());
}

TEST(KRKeychain, ItemsAreReplacedInPlaceAndFailuresLoggedWithoutSecrets)
{
    KRFakeSecretService secrets;
    KRTest::LogCapture log(KRLogLevelDebug);
    EXPECT_TRUE(KRKeychain::savePassword(QStringLiteral("first-secret"), QStringLiteral("st"), QStringLiteral("h:1")));
    secrets.failNext(KRFakeSecretService::Store, KRSecInteractionNotAllowed);
    EXPECT_FALSE(KRKeychain::savePassword(QStringLiteral("second-secret"), QStringLiteral("st"), QStringLiteral("h:1")));
    // The old password survives the failed save, so a replacement must not remove the old item
    // before the new one is stored.
    EXPECT_EQ(KRKeychain::passwordOfStation(QStringLiteral("st"), QStringLiteral("h:1")), QStringLiteral("first-secret"));
    EXPECT_EQ(log.count(QStringLiteral("[ERROR]"), QStringLiteral("KRKeychain: failed to save password")), 1);
    EXPECT_FALSE(KRKeychain::passwordOfStation(QStringLiteral("other"), QStringLiteral("h:1")));
    EXPECT_EQ(log.count(QStringLiteral("[ERROR]"), QStringLiteral("failed to find password")), 1);
    EXPECT_TRUE(KRKeychain::removePasswordOfStation(QStringLiteral("st"), QStringLiteral("h:1")));
    // Removing an item that is not there counts as success, since the wanted state is reached.
    EXPECT_TRUE(KRKeychain::removePasswordOfStation(QStringLiteral("st"), QStringLiteral("h:1"))) << "already gone";

    EXPECT_TRUE(KRKeychain::saveKey(QByteArray("k"), QStringLiteral("name")));
    EXPECT_EQ(KRKeychain::keyOfServer(QStringLiteral("name")), QByteArray("k"));
    // Saving empty data removes the item, so the lookup that follows finds no key.
    EXPECT_TRUE(KRKeychain::saveKey(QByteArray(), QStringLiteral("name")));
    EXPECT_FALSE(KRKeychain::keyOfServer(QStringLiteral("name")));
    EXPECT_TRUE(KRKeychain::saveKey(QByteArray(), QStringLiteral("name"))) << "clearing a missing key";
    secrets.failNext(KRFakeSecretService::Remove, KRSecInternalError);
    // Unlike a missing item, an error of the store itself makes the removal fail.
    EXPECT_FALSE(KRKeychain::removeKeyOfServer(QStringLiteral("name")));
    secrets.failNext(KRFakeSecretService::Find, KRSecInternalError);
    EXPECT_FALSE(KRKeychain::keyOfServer(QStringLiteral("name")));
    // Two lookups of this name have come back without a key by now, one for the cleared item and
    // one for the failing store. Only one line is expected, so a missing key is not logged as this
    // error.
    EXPECT_EQ(log.count(QStringLiteral("[ERROR]"), QStringLiteral("failed to get data for server name")), 1);
    // Written straight into the store, because saveKey would remove the item instead of leaving an
    // empty one.
    secrets.storeGenericPassword(KRKeychainHQServerService, QStringLiteral("empty"), QByteArray());
    EXPECT_FALSE(KRKeychain::keyOfServer(QStringLiteral("empty")));
    EXPECT_EQ(log.count(QStringLiteral("[ERROR]"), QStringLiteral("NULL data recived for server empty")), 1);
    // Looks through the whole text captured at debug level, so neither the stored password nor the
    // refused one may appear in any line.
    EXPECT_FALSE(log.text().contains(QStringLiteral("first-secret")));
    EXPECT_FALSE(log.text().contains(QStringLiteral("second-secret")));
}

} // namespace
