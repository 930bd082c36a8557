#include "platform/KRSystemProxy.h"
#include "tests/support/GSettingsStandIn.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QVariantMap proxy(const QString &host, int port = 0, const QString &user = {})
{
    QVariantMap map{{KRSystemProxyHTTPEnable, true}, {KRSystemProxyHTTPProxy, host}};
    if (port)
        map.insert(KRSystemProxyHTTPPort, port);
    if (!user.isEmpty())
        map.insert(KRSystemProxyHTTPUser, user);
    return map;
}

TEST(KRSystemProxy, ProxyURLs)
{
    const struct
    {
        const char *text;
        QVariantMap expected;
    } cases[] = {
        {"http://proxy.example:3128/", proxy("proxy.example", 3128)},
        {"proxy.example:8080", proxy("proxy.example", 8080)},
        {"  http://bob:pw@proxy.example:3128  ", proxy("proxy.example", 3128, "bob")},
        {"http://proxy.example", proxy("proxy.example")},
        {"http://[2001:db8::1]:3128", proxy("2001:db8::1", 3128)},
        {"socks5://proxy.example:1080", {}},
        {"http://:3128", {}},
        {"", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KRDesktopSystemProxy::proxiesFromURL(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(KRSystemProxy, KDESettings)
{
    EXPECT_EQ(KRDesktopSystemProxy::proxiesFromKDE("[Proxy Settings]\nProxyType=1\nhttpProxy=http://proxy.example:3128\n"),
              proxy("proxy.example", 3128));
    EXPECT_EQ(KRDesktopSystemProxy::proxiesFromKDE("[Proxy Settings]\nhttpProxy=http://proxy.example 8080\nProxyType=1\n"),
              proxy("proxy.example", 8080));
    // Automatic, environment-named or no proxy: not a proxy set by hand.
    EXPECT_EQ(KRDesktopSystemProxy::proxiesFromKDE("[Proxy Settings]\nProxyType=0\nhttpProxy=http://proxy.example:3128\n"),
              QVariantMap());
    // Another group's keys do not count.
    EXPECT_EQ(KRDesktopSystemProxy::proxiesFromKDE("[Other]\nProxyType=1\nhttpProxy=http://proxy.example:3128\n"),
              QVariantMap());
}

TEST(KRSystemProxy, GNOMESettingsAndNoPassword)
{
    const QByteArray http = "org.gnome.system.proxy.http authentication-password 'hunter2'\n"
                            "org.gnome.system.proxy.http authentication-user 'bob'\n"
                            "org.gnome.system.proxy.http enabled false\n"
                            "org.gnome.system.proxy.http host 'proxy.example'\n"
                            "org.gnome.system.proxy.http port 3128\n"
                            "org.gnome.system.proxy.http use-authentication true\n";
    const QVariantMap parsed = KRDesktopSystemProxy::proxiesFromGSettings("'manual'\n", http);
    EXPECT_EQ(parsed, proxy("proxy.example", 3128, "bob"));
    for (const QVariant &value : parsed)
        EXPECT_NE(value.toString(), QStringLiteral("hunter2"));

    QByteArray withoutAuthentication = http;
    withoutAuthentication.replace("use-authentication true", "use-authentication false");
    EXPECT_EQ(KRDesktopSystemProxy::proxiesFromGSettings("'manual'", withoutAuthentication),
              proxy("proxy.example", 3128));
    EXPECT_EQ(KRDesktopSystemProxy::proxiesFromGSettings("'none'", http), QVariantMap());
    EXPECT_EQ(KRDesktopSystemProxy::proxiesFromGSettings("'manual'", "org.gnome.system.proxy.http host ''\n"),
              QVariantMap());
}

TEST(KRSystemProxy, DesktopSettingGoesBeforeTheEnvironment)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment environment;
    environment.insert("HOME", home.path());
    environment.insert("http_proxy", "http://env.example:8080");

    // No desktop: the environment.
    EXPECT_EQ(KRDesktopSystemProxy(environment).copyProxies(), proxy("env.example", 8080));

    // KDE with a proxy set by hand: the desktop's.
    environment.insert("XDG_CURRENT_DESKTOP", "KDE");
    ASSERT_TRUE(QDir(home.path()).mkpath(".config"));
    QFile rc(home.filePath(".config/kioslaverc"));
    ASSERT_TRUE(rc.open(QIODevice::WriteOnly));
    rc.write("[Proxy Settings]\nProxyType=1\nhttpProxy=http://kde.example:3128\n");
    rc.close();
    EXPECT_EQ(KRDesktopSystemProxy(environment).copyProxies(), proxy("kde.example", 3128));

    // Nothing anywhere: empty.
    environment.remove("http_proxy");
    environment.insert("HTTP_PROXY", "");
    environment.insert("XDG_CURRENT_DESKTOP", "XFCE");
    EXPECT_EQ(KRDesktopSystemProxy(environment).copyProxies(), QVariantMap());
}

// GNOME's setting comes from its settings tool, found on the environment's
// PATH: here a stand-in that waits on a FIFO until the test lets it answer.
// The read returns at once, the main loop turns while the tool waits, and
// the answer arrives afterwards on the main thread.
TEST(KRSystemProxy, GNOMEIsReadOffTheMainThread)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString release = dir.filePath(QStringLiteral("release"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(release).constData(), 0600), 0);
    const QString path = KRTest::writeWaitingGSettings(dir.path(), release, "gnome.example");
    ASSERT_FALSE(path.isEmpty());
    QProcessEnvironment environment;
    environment.insert("HOME", dir.path());
    environment.insert("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
    environment.insert("PATH", path);

    // Time enough for the tool to wait on any machine.
    KRDesktopSystemProxy system(environment, 60000);
    // Outlives the test, should the answer come after a failure.
    const auto answer = std::make_shared<std::optional<QVariantMap>>();
    system.readProxies([answer](const QVariantMap &proxies) { *answer = proxies; });
    EXPECT_FALSE(answer->has_value()) << "answered inside the call";

    // The tool has the FIFO open and waits on it; the loop turns meanwhile.
    int writer = -1;
    ASSERT_TRUE(KRTest::waitFor([&] {
        writer = ::open(QFile::encodeName(release).constData(), O_WRONLY | O_NONBLOCK);
        return writer >= 0;
    })) << "the tool never ran";
    KRTest::drainEvents();
    EXPECT_FALSE(answer->has_value()) << "answered before the tool";
    ::close(writer);
    ASSERT_TRUE(KRTest::waitFor([&] { return answer->has_value(); }));
    EXPECT_EQ(**answer, proxy("gnome.example", 3128));
}

// Only the PATH's absolute folders are looked in: an empty or relative entry
// would be the folder the program was started in.
TEST(KRSystemProxy, TheSettingsToolIsNotTakenFromTheCurrentFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile tool(dir.filePath(QStringLiteral("gsettings")));
    ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
    tool.write("#!/bin/sh\n"
               "if [ \"$1\" = get ]; then echo \"'manual'\"; exit 0; fi\n"
               "echo \"org.gnome.system.proxy.http host 'here.example'\"\n");
    tool.close();
    ASSERT_TRUE(tool.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    const auto back = qScopeGuard([&] { QDir::setCurrent(before); });
    QProcessEnvironment environment;
    environment.insert("HOME", dir.path());
    environment.insert("XDG_CURRENT_DESKTOP", "GNOME");

    for (const char *path : {"", ".", "./", ":/nonexistent", "/nonexistent::"}) {
        environment.insert("PATH", QString::fromUtf8(path));
        EXPECT_EQ(KRDesktopSystemProxy(environment).copyProxies(), QVariantMap()) << '"' << path << '"';
    }
    environment.insert("PATH", dir.path());
    EXPECT_EQ(KRDesktopSystemProxy(environment).copyProxies(), proxy("here.example")) << "from its absolute folder";
}

// The settings tool's output is read no further than a proxy setting can
// take, and its error output is not kept: a tool that prints without end is
// stopped at once (long before the time-out) with little held, and one
// that says much on its error output still gives its answer.
TEST(KRSystemProxy, TheSettingsToolsOutputIsBounded)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray answer = "org.gnome.system.proxy.http host 'gnome.example'\n";
    const struct
    {
        const char *what;
        QByteArray script;
        std::optional<QByteArray> output;
    } cases[] = {
        {"its output without end", "exec yes \"org.gnome.system.proxy.http host 'gnome.example'\"\n", std::nullopt},
        {"more than a setting takes, then it ends",
         "head -c " + QByteArray::number(KRDesktopSystemProxy::kMaxToolOutput + 1) + " /dev/zero\n", std::nullopt},
        {"its error output without end", "exec yes noise >&2\n", std::nullopt},
        {"much on its error output, then the answer",
         "head -c 50000000 /dev/zero >&2\nprintf \"%s\" \"" + answer.chopped(1) + "\"; echo\n", answer},
    };
    QProcessEnvironment environment;
    environment.insert("PATH", QStringLiteral("/usr/bin:/bin"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString program = dir.filePath(QStringLiteral("tool"));
        QFile tool(program);
        ASSERT_TRUE(tool.open(QIODevice::WriteOnly | QIODevice::Truncate));
        tool.write("#!/bin/sh\n" + c.script);
        tool.close();
        ASSERT_TRUE(tool.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

        // The error output's endless case ends only at the time-out; the
        // others end long before theirs, which a run that waited for it
        // would not (the wait below gives up first).
        const bool endless = QByteArray(c.what).startsWith("its error");
        const int timeoutMs = endless ? 300 : 120000;
        std::future<KRDesktopSystemProxy::ToolRun> running = std::async(std::launch::async, [&] {
            return KRDesktopSystemProxy::runTool(program, {}, environment, timeoutMs);
        });
        ASSERT_EQ(running.wait_for(std::chrono::seconds(60)), std::future_status::ready)
            << "stopped before the time-out";
        const KRDesktopSystemProxy::ToolRun run = running.get();
        EXPECT_EQ(run.output, c.output);
        EXPECT_LE(run.mostHeld, KRDesktopSystemProxy::kMaxToolOutput + 1024 * 1024) << "a pipe's worth at most over";
    }
}

// Through the reading of the desktop's setting: an endless settings tool
// gives no proxy.
TEST(KRSystemProxy, AnEndlessSettingsToolGivesNoProxy)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("bin")));
    QFile tool(dir.filePath(QStringLiteral("bin/gsettings")));
    ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
    tool.write("#!/bin/sh\n"
               "if [ \"$1\" = get ]; then echo \"'manual'\"; exit 0; fi\n"
               "exec yes \"org.gnome.system.proxy.http host 'gnome.example'\"\n");
    tool.close();
    ASSERT_TRUE(tool.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    QProcessEnvironment environment;
    environment.insert("HOME", dir.path());
    environment.insert("XDG_CURRENT_DESKTOP", "GNOME");
    environment.insert("PATH", dir.filePath(QStringLiteral("bin")) + QStringLiteral(":/usr/bin:/bin"));
    EXPECT_EQ(KRDesktopSystemProxy(environment, 120000).copyProxies(), QVariantMap());
}

} // namespace
