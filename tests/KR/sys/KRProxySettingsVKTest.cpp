/*
 * Tests the conversion between KRProxySettings and the vk::Proxy message in both directions. Going
 * out, the enabled flag becomes the type, and unset host, user and password stay unset in the
 * message. Coming in, there are three paths: a complete message is taken as it is, a user without
 * a password leads to a store lookup, and a disabled message with no host and port 0 falls back to
 * the system's proxy. The fixture gives the system proxy and the message's proxy different
 * credentials, so the result shows which path was taken.
 */
#include "KR/sys/KRProxySettings.h"
#include "platform/KRFakeSecretService.h"
#include "platform/KRFakeSystemProxy.h"
#include "schema/proxy.pb.h"

#include <gtest/gtest.h>

namespace {

class KRProxySettingsVKTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        system.setProxies({{"HTTPEnable", true}, {"HTTPProxy", "system.example"}, {"HTTPPort", 8080},
                           {"HTTPUser", "sys"}});
        secrets.addInternetPassword("system.example", "sys", 8080, KRSecProtocolTypeHTTPProxy, "sys-pw");
        secrets.addInternetPassword("proxy.example", "bob", 3128, KRSecProtocolTypeHTTPProxy, "bob-pw");
    }

    // Sets the type alone; the other fields stay unset, which a has_ call can tell apart from
    // empty or zero.
    static vk::Proxy message(vk::Proxy::Type type)
    {
        vk::Proxy proxy;
        proxy.set_type(type);
        return proxy;
    }

    KRFakeSecretService secrets;
    KRFakeSystemProxy system;
};

TEST_F(KRProxySettingsVKTest, ToTheMessage)
{
    KRProxySettings settings;
    settings.setHost(QStringLiteral("proxy.example"));
    settings.setPort(3128);
    vk::Proxy proxy = settings.vkProxy();
    EXPECT_EQ(proxy.type(), vk::Proxy::PROXY_TYPE_NONE) << "disabled settings still carry host and port";
    EXPECT_EQ(proxy.host(), "proxy.example");
    EXPECT_EQ(proxy.port(), 3128u);
    EXPECT_FALSE(proxy.has_user());
    EXPECT_FALSE(proxy.has_password());

    settings.setEnabled(true);
    settings.setUserName(QStringLiteral("bob"));
    settings.setPassword(QStringLiteral("bob-pw"));
    proxy = settings.vkProxy();
    EXPECT_EQ(proxy.type(), vk::Proxy::PROXY_TYPE_HTTP);
    EXPECT_EQ(proxy.user(), "bob");
    EXPECT_EQ(proxy.password(), "bob-pw");

    proxy = KRProxySettings().vkProxy();
    // The port is sent even when it is 0, whereas an unset host is left out of the message.
    EXPECT_TRUE(proxy.has_port());
    EXPECT_EQ(proxy.port(), 0u);
    EXPECT_FALSE(proxy.has_host());
}

TEST_F(KRProxySettingsVKTest, FromTheMessage)
{
    // Everything in the message: taken as it is, no lookup.
    vk::Proxy full = message(vk::Proxy::PROXY_TYPE_HTTP);
    full.set_host("proxy.example");
    full.set_port(3128);
    full.set_user("bob");
    // Differs on purpose from "bob-pw", which the store holds for this same host, user and port,
    // so a lookup could not go unnoticed.
    full.set_password("given");
    KRProxySettings settings(full);
    EXPECT_TRUE(settings.isEnabled());
    EXPECT_EQ(settings.host(), QStringLiteral("proxy.example"));
    EXPECT_EQ(settings.port(), 3128u);
    EXPECT_EQ(settings.userName(), QStringLiteral("bob"));
    EXPECT_EQ(settings.password(), QStringLiteral("given"));
    EXPECT_FALSE(settings.isStoredInKeychain());
    EXPECT_EQ(secrets.lookupCount(), 0);

    // A user without a password: looked up, and nothing else is taken.
    vk::Proxy noPassword = full;
    noPassword.clear_password();
    settings = KRProxySettings(noPassword);
    EXPECT_EQ(settings.password(), QStringLiteral("bob-pw"));
    EXPECT_TRUE(settings.isStoredInKeychain());
    // The type is still HTTP, so the system fallback does not apply either: the host must stay
    // absent and not become "system.example".
    noPassword.clear_host();
    noPassword.set_port(0);
    settings = KRProxySettings(noPassword);
    EXPECT_FALSE(settings.host()) << "the lookup ends the conversion even without host and port";
    EXPECT_FALSE(settings.password());

    // Type 0, no host, port 0: the system's proxy and credentials, still disabled.
    for (const char *host : std::initializer_list<const char *>{"", nullptr}) {
        vk::Proxy empty = message(vk::Proxy::PROXY_TYPE_NONE);
        if (host)
            empty.set_host(host);
        empty.set_port(0);
        settings = KRProxySettings(empty);
        // The system proxy is enabled in the fixture, but the flag follows the message's type, so
        // only host, port and credentials are taken from the system.
        EXPECT_FALSE(settings.isEnabled());
        EXPECT_EQ(settings.host(), QStringLiteral("system.example"));
        EXPECT_EQ(settings.port(), 8080u);
        EXPECT_EQ(settings.userName(), QStringLiteral("sys"));
        EXPECT_EQ(settings.password(), QStringLiteral("sys-pw"));
        EXPECT_TRUE(settings.isStoredInKeychain());
    }

    // A missing type is not HTTP.
    vk::Proxy untyped;
    untyped.set_host("proxy.example");
    untyped.set_port(3128);
    // The host and port keep this message away from the system fallback, so its own host is
    // returned, only disabled.
    EXPECT_FALSE(KRProxySettings(untyped).isEnabled());
    EXPECT_EQ(KRProxySettings(untyped).host(), QStringLiteral("proxy.example"));
}

} // namespace
