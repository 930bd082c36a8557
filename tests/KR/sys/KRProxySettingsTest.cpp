/*
 * Tests how KRProxySettings moves through an archive, the system proxy, a copy and the secret
 * store, with the password kept out of all text and archives. An archive holds plain fields only;
 * on reading, the password is fetched from the store by host, user, port and protocol, and
 * isStoredInKeychain() records that it came from there. Settings are never passed the two fakes,
 * yet read from them, so the fixture creates both before a test body runs. Saving uses the same
 * attributes as reading, which the last test proves by a round trip.
 */
#include "base/KRLog.h"
#include "KR/sys/KRProxySettings.h"
#include "platform/KRFakeSecretService.h"
#include "platform/KRFakeSystemProxy.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

const QString kSecret = QStringLiteral("s3cr3t-pw");

class KRProxySettingsTest : public ::testing::Test
{
protected:
    KRFakeSecretService secrets;
    KRFakeSystemProxy system;

    // Complete and valid settings, enough for a successful save. Tests that need an incomplete set
    // start here and take one value away.
    static KRProxySettings enabledWithPassword()
    {
        KRProxySettings settings;
        settings.setEnabled(true);
        settings.setHost(QStringLiteral("proxy.example"));
        settings.setPort(3128);
        settings.setUserName(QStringLiteral("bob"));
        settings.setPassword(kSecret);
        return settings;
    }
};

TEST_F(KRProxySettingsTest, ArchiveCarriesFourKeysAndNeverThePassword)
{
    QVariantMap archive;
    enabledWithPassword().encodeWithCoder(archive);
    // QVariantMap keeps its keys sorted, so this exact comparison does not depend on the order of
    // insertion, and an extra key would fail it.
    EXPECT_EQ(archive.keys(), (QStringList{"ProxyEnabled", "ProxyHost", "ProxyPort", "ProxyUser"}));
    EXPECT_EQ(archive.value("ProxyEnabled"), QVariant(true));
    EXPECT_EQ(archive.value("ProxyHost"), QVariant(QStringLiteral("proxy.example")));
    // Compared as a number, so the integer type held by the variant does not matter.
    EXPECT_EQ(archive.value("ProxyPort").toULongLong(), 3128u);
    EXPECT_EQ(archive.value("ProxyUser"), QVariant(QStringLiteral("bob")));
    for (const QVariant &value : archive)
        EXPECT_NE(value.toString(), kSecret);

    // Without a secret-store item the password does not come back.
    KRProxySettings restored(archive);
    EXPECT_TRUE(restored.isEnabled());
    EXPECT_EQ(restored.host(), QStringLiteral("proxy.example"));
    EXPECT_EQ(restored.port(), 3128u);
    EXPECT_EQ(restored.userName(), QStringLiteral("bob"));
    // Absent, not empty: a password that was not found must differ from one that is blank.
    EXPECT_FALSE(restored.password());
    EXPECT_FALSE(restored.isStoredInKeychain());

    // With the matching item it does, and the flag says where from.
    secrets.addInternetPassword("proxy.example", "bob", 3128, KRSecProtocolTypeHTTPProxy, kSecret);
    // The archive is decoded again because the item was added after the first object had been
    // read.
    KRProxySettings withItem(archive);
    EXPECT_EQ(withItem.password(), kSecret);
    EXPECT_TRUE(withItem.isStoredInKeychain());

    // An item of another port, user or protocol is not that item.
    archive.insert("ProxyPort", 8080);
    EXPECT_FALSE(KRProxySettings(archive).password());
    // 3128 + 65536 is 68664, whose low 16 bits are 3128 again. A narrowing cast before the lookup
    // would therefore find the item added above and return its password.
    archive.insert("ProxyPort", 3128 + 65536); // would be 3128 if cut to 16 bits
    EXPECT_FALSE(KRProxySettings(archive).password());
}

TEST_F(KRProxySettingsTest, EmptySettingsArchiveWithoutHostOrUser)
{
    QVariantMap archive;
    KRProxySettings().encodeWithCoder(archive);
    // The enabled flag and the port are written even at their defaults, while an unset host or
    // user leaves its key out, so absence survives the round trip.
    EXPECT_EQ(archive.keys(), (QStringList{"ProxyEnabled", "ProxyPort"}));
    KRProxySettings restored(archive);
    EXPECT_FALSE(restored.isEnabled());
    EXPECT_FALSE(restored.host());
    EXPECT_FALSE(restored.userName());
    EXPECT_EQ(restored.port(), 0u);
    EXPECT_EQ(secrets.lookupCount(), 0);

    // A user name without a host: no lookup at all.
    archive.insert("ProxyUser", "bob");
    // This item fits what a lookup with an empty host and port 0 would ask for. If the missing
    // host did not stop the lookup, the password would turn up below.
    secrets.addInternetPassword("", "bob", 0, KRSecProtocolTypeHTTPProxy, kSecret);
    KRProxySettings userOnly(archive);
    EXPECT_EQ(userOnly.userName(), QStringLiteral("bob"));
    EXPECT_FALSE(userOnly.password());
    EXPECT_EQ(secrets.lookupCount(), 0);
}

TEST_F(KRProxySettingsTest, PropertiesAndDescriptionNeverShowThePassword)
{
    KRProxySettings settings = enabledWithPassword();
    const QVariantMap properties = settings.properties();
    // The exact key list is what keeps the password out: a new property has to be added here on
    // purpose. Enabled is given as the text "Yes" or "No", not as a bool.
    EXPECT_EQ(properties.keys(), (QStringList{"Enabled", "Host", "Port", "UserName"}));
    EXPECT_EQ(properties.value("Enabled"), QVariant(QStringLiteral("Yes")));
    EXPECT_EQ(properties.value("Port").toULongLong(), 3128u);
    EXPECT_FALSE(settings.description().contains(kSecret));
    EXPECT_TRUE(settings.description().contains(QStringLiteral("proxy.example")));

    settings.setEnabled(false);
    // Host, port and user are still set on the object, but disabled settings list nothing except
    // the flag.
    EXPECT_EQ(settings.properties(), (QVariantMap{{"Enabled", QStringLiteral("No")}}));
}

TEST_F(KRProxySettingsTest, CopyKeepsValuesButNotTheStoreFlag)
{
    KRProxySettings settings = enabledWithPassword();
    // The password was set by hand, so the flag has to be set by hand too before the copy can be
    // seen to drop it.
    settings.setStoredInKeychain(true);
    const KRProxySettings copy = settings.copy();
    EXPECT_TRUE(copy.isEnabled());
    EXPECT_EQ(copy.host(), settings.host());
    EXPECT_EQ(copy.port(), settings.port());
    EXPECT_EQ(copy.userName(), settings.userName());
    EXPECT_EQ(copy.password(), kSecret);
    // The copy does carry the password, so a false flag on a copy does not mean that the store has
    // no such item.
    EXPECT_FALSE(copy.isStoredInKeychain());
}

TEST_F(KRProxySettingsTest, SystemHTTPReadsTheSystemProxyAndTheStore)
{
    secrets.addInternetPassword("proxy.example", "bob", 3128, KRSecProtocolTypeHTTPProxy, kSecret);

    system.setProxies({{"HTTPEnable", true}, {"HTTPProxy", "proxy.example"}, {"HTTPPort", 3128}, {"HTTPUser", "bob"}});
    KRProxySettings settings = KRProxySettings::systemHTTP();
    EXPECT_TRUE(settings.isEnabled());
    EXPECT_EQ(settings.host(), QStringLiteral("proxy.example"));
    EXPECT_EQ(settings.port(), 3128u);
    EXPECT_EQ(settings.userName(), QStringLiteral("bob"));
    EXPECT_EQ(settings.password(), kSecret);
    EXPECT_TRUE(settings.isStoredInKeychain());

    // Same host and port, and the item is still in the store. Without a user name there is nothing
    // to match it by, so no password may appear.
    system.setProxies({{"HTTPEnable", true}, {"HTTPProxy", "proxy.example"}, {"HTTPPort", 3128}});
    settings = KRProxySettings::systemHTTP();
    EXPECT_FALSE(settings.userName());
    EXPECT_FALSE(settings.password());
    EXPECT_FALSE(settings.isStoredInKeychain());

    // Two ways of being off: no entries at all, and a full set with HTTPEnable false. Both must
    // give default settings, so the host and user of a proxy that is switched off are not taken
    // over.
    for (const QVariantMap &off : {QVariantMap{}, QVariantMap{{"HTTPEnable", false}, {"HTTPProxy", "proxy.example"},
                                                              {"HTTPPort", 3128}, {"HTTPUser", "bob"}}}) {
        system.setProxies(off);
        settings = KRProxySettings::systemHTTP();
        EXPECT_FALSE(settings.isEnabled());
        EXPECT_FALSE(settings.host());
        EXPECT_EQ(settings.port(), 0u);
        EXPECT_FALSE(settings.userName());
        EXPECT_FALSE(settings.password());
    }
}


TEST_F(KRProxySettingsTest, SavedPasswordIsWhatTheLookupsFind)
{
    // Saved through one object, then read directly and through an archive. This catches a save and
    // a lookup that disagree on an attribute such as the port or protocol.
    ASSERT_TRUE(enabledWithPassword().savePasswordToKeychain());
    EXPECT_EQ(secrets.internetPassword("proxy.example", "bob", 3128, KRSecProtocolTypeHTTPProxy), kSecret);
    QVariantMap archive;
    enabledWithPassword().encodeWithCoder(archive);
    const KRProxySettings read(archive);
    EXPECT_EQ(read.password(), kSecret);
    EXPECT_TRUE(read.isStoredInKeychain());

    // Incomplete settings store nothing; a refusal is logged without the password.
    secrets.clearOperations();
    // Each change breaks one requirement: no host, a user that is empty and not merely absent, no
    // password, and a port one above the 16-bit maximum of 65535.
    for (const auto &change : std::vector<std::function<void(KRProxySettings &)>>{
             [](KRProxySettings &s) { s.setHost(std::nullopt); },
             [](KRProxySettings &s) { s.setUserName(QString()); },
             [](KRProxySettings &s) { s.setPassword(std::nullopt); },
             [](KRProxySettings &s) { s.setPort(65536); },
         }) {
        // Fresh settings in each round, so that one broken value alone has to cause the refusal.
        KRProxySettings settings = enabledWithPassword();
        change(settings);
        EXPECT_FALSE(settings.savePasswordToKeychain());
    }
    // The operations were cleared before the loop, so an empty list proves that the refusals came
    // before the store was touched.
    EXPECT_TRUE(secrets.operations().isEmpty());
    KRTest::LogCapture log;
    // Here the settings are complete, so the save gets as far as the store and the failure comes
    // from there. The log capture must already exist at that point to see the message.
    secrets.failNext(KRFakeSecretService::Store, KRSecInteractionNotAllowed);
    EXPECT_FALSE(enabledWithPassword().savePasswordToKeychain());
    EXPECT_TRUE(log.contains(QStringLiteral("not stored")));
    EXPECT_FALSE(log.contains(kSecret));
}

} // namespace
