// The Secret Service backend against a small Secret Service of our own on a
// private bus.
#include "platform/KRDBusSecretService.h"
#include "base/KRScheduler.h"
#include "tests/support/QtPrinting.h"
#include "tests/support/TestSupport.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>

namespace {

// Runs KRDBusSecretService against a fake Secret Service living in the test process, on a
// dbus-daemon started afresh for each fixture test. The fixture registers the fake object on its
// own connection and moves it to a second thread, so it can answer while the store blocks the test
// thread. Tests seed items and collection state directly, call the store over a client connection,
// then read back the recorded calls and items. Both threads touch that state, so it is reached
// under one mutex. The last test needs no bus and checks only how attributes are built.
const QString kRoot = QStringLiteral("/org/freedesktop/secrets");

// Answers OpenSession, SearchItems, Item.GetSecret and Session.Close.
class SecretServiceObject : public QDBusVirtualObject
{
public:
    // An item has no id of its own: its position in m_Items is the last part of its object path.
    struct Item
    {
        QMap<QString, QString> attributes;
        QByteArray secret;
        bool locked = false;
    };

    void addItem(Item item)
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Items.append(std::move(item));
    }
    QStringList calls() const
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        return m_Calls;
    }
    QList<Item> items() const
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        return m_Items;
    }
    // The path is what ReadAlias answers, with "/" standing for no collection. The locked flag
    // affects only CreateItem; whether a search reports an item as locked depends on that item's
    // own flag.
    void setCollection(const QString &path, bool locked)
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Collection = path;
        m_LockedCollection = locked;
    }

    QString introspect(const QString &) const override { return {}; }

    // Dispatches on the member name alone, not on the interface. The call is recorded before it is
    // answered, so an unknown member shows up in calls() too, although it gets an error. Close
    // matches no branch and goes out as the empty reply. The lock is held throughout, so a test
    // never sees half a call.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Calls.append(message.member());
        QDBusMessage reply = message.createReply();
        // Each call hands out the same session path, so the tests compare how often sessions are
        // opened and closed instead of telling them apart.
        if (message.member() == QLatin1String("OpenSession")) {
            reply << QVariant::fromValue(QDBusVariant(QString()))
                  << QVariant::fromValue(QDBusObjectPath(kRoot + QStringLiteral("/session/s1")));
        } else if (message.member() == QLatin1String("SearchItems")) {
            QMap<QString, QString> query;
            message.arguments().at(0).value<QDBusArgument>() >> query;
            QList<QDBusObjectPath> unlocked, locked;
            // An item matches when every queried attribute has the queried value; further
            // attributes on the item do not matter. A query with port 3128 therefore passes over
            // an item that differs only in having port 8080, and an empty query would match every
            // item.
            for (qsizetype i = 0; i < m_Items.size(); ++i) {
                bool match = true;
                for (auto it = query.constBegin(); it != query.constEnd(); ++it)
                    match = match && m_Items.at(i).attributes.value(it.key()) == it.value();
                if (match)
                    (m_Items.at(i).locked ? locked : unlocked).append(itemPath(i));
            }
            reply << QVariant::fromValue(unlocked) << QVariant::fromValue(locked);
        } else if (message.member() == QLatin1String("GetSecret")) {
            // The reverse of itemPath(): ".../collection/login/1" gives "1" and so index 1. The
            // path has to be one that itemPath() made for an existing item, since the index is
            // used unchecked.
            const qsizetype index = message.path().section(QLatin1Char('/'), -1).toInt();
            QDBusArgument secret;
            // The structure makes the four values one reply argument, (oayays): session,
            // parameters, value, content type. Without it they would go out as four separate
            // arguments. The session is the one the caller passed in.
            secret.beginStructure();
            secret << message.arguments().at(0).value<QDBusObjectPath>() << QByteArray() << m_Items.at(index).secret
                   << QStringLiteral("text/plain");
            secret.endStructure();
            reply << QVariant::fromValue(secret);
        } else if (message.member() == QLatin1String("ReadAlias")) {
            // The alias asked for is not looked at: any name resolves to m_Collection.
            reply << QVariant::fromValue(QDBusObjectPath(m_Collection));
        } else if (message.member() == QLatin1String("CreateItem")) {
            // (properties a{sv}, secret (oayays), replace b) -> (item, prompt)
            QVariantMap properties;
            message.arguments().at(0).value<QDBusArgument>() >> properties;
            QMap<QString, QString> attributes;
            // The attributes are a map inside a variant inside the properties map. Qt leaves such
            // a nested container as a QDBusArgument, so it needs a second extraction.
            const QVariant attributeValue = properties.value(QStringLiteral("org.freedesktop.Secret.Item.Attributes"));
            attributeValue.value<QDBusArgument>() >> attributes;
            // Has to be const: the const beginStructure() opens a structure for reading, the other
            // overload starts writing one.
            const QDBusArgument secret = message.arguments().at(1).value<QDBusArgument>();
            QDBusObjectPath session;
            QByteArray parameters, value;
            QString contentType;
            secret.beginStructure();
            secret >> session >> parameters >> value >> contentType;
            secret.endStructure();
            // Stays -1 unless the caller asks to replace and an item has exactly these attributes.
            // This is stricter than SearchItems, where a subset is enough. With several equal
            // items the last one is taken.
            qsizetype index = -1;
            for (qsizetype i = 0; i < m_Items.size(); ++i) {
                if (m_Items.at(i).attributes == attributes && message.arguments().at(2).toBool())
                    index = i;
            }
            // A locked collection stores nothing. The item path "/" means no item, and the second
            // path names the prompt a client would have to run first.
            if (m_LockedCollection) {
                reply << QVariant::fromValue(QDBusObjectPath(QStringLiteral("/"))) << QVariant::fromValue(
                    QDBusObjectPath(kRoot + QStringLiteral("/prompt/p1")));
            } else {
                if (index < 0) {
                    m_Items.append({attributes, value});
                    // With two items already there, the new one lands at index 2 and its path ends
                    // in "/2".
                    index = m_Items.size() - 1;
                } else {
                    m_Items[index].secret = value; // in place
                }
                // Here "/" is in the prompt's place and means that none is needed.
                reply << QVariant::fromValue(itemPath(index)) << QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")));
            }
        } else if (message.member() == QLatin1String("Delete")) {
            const qsizetype index = message.path().section(QLatin1Char('/'), -1).toInt();
            // The entry stays in the list, because removing it would shift the later indexes and
            // make paths already handed out point at other items. A deleted item therefore still
            // counts in items().size().
            m_Items[index].attributes.clear(); // matches nothing any more
            reply << QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")));
        } else if (message.member() != QLatin1String("Close")) {
            reply = message.createErrorReply(QDBusError::UnknownMethod, message.member());
        }
        // Returning true tells Qt that the message has been dealt with.
        return connection.send(reply);
    }

private:
    // The path is always below the login collection, whatever setCollection() was given.
    static QDBusObjectPath itemPath(qsizetype index)
    {
        return QDBusObjectPath(kRoot + QStringLiteral("/collection/login/") + QString::number(index));
    }

    // Mutable so that the const accessors can take it. They return copies, which stay valid after
    // the lock is released.
    mutable std::mutex m_Lock;
    QList<Item> m_Items;
    QString m_Collection = kRoot + QStringLiteral("/collection/login");
    bool m_LockedCollection = false;
    QStringList m_Calls;
};

class KRDBusSecretServiceTest : public ::testing::Test
{
protected:
    // The order matters: the daemon has to print its address before anything can connect, and the
    // service name is claimed last, so that whoever finds the name finds an object ready to
    // answer.
    void SetUp() override
    {
        // Qt D-Bus can carry this map inside a QVariant only once the type is registered.
        qDBusRegisterMetaType<QMap<QString, QString>>();
        // Skipping leaves SetUp here and the test body does not run, but TearDown still does.
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        // Without forking, the daemon stays our child and TearDown can end it. The address goes to
        // standard output, which is where it is read below.
        daemon.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
        ASSERT_TRUE(daemon.waitForStarted());
        // Waits for a whole line, as reading earlier could give a truncated address.
        ASSERT_TRUE(KRTest::waitFor([&] { return daemon.canReadLine(); }));
        address = QString::fromUtf8(daemon.readLine()).trimmed();

        // The service answers from a thread of its own while the client
        // blocks. Registered before it moves, so that what the bus makes for
        // it moves along (made from here for an object of another thread, it
        // would have no parent and never be freed).
        QDBusConnection service = QDBusConnection::connectToBus(address, QStringLiteral("kr-secret-service"));
        ASSERT_TRUE(service.isConnected());
        // SubPath lets the one object answer for every path below kRoot, so sessions and items
        // need no registration of their own.
        ASSERT_TRUE(service.registerVirtualObject(kRoot, &object, QDBusConnection::SubPath));
        serviceThread.start();
        object.moveToThread(&serviceThread);
        ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.secrets")));
    }

    // Also runs after a skipped or failed SetUp, so each step must cope with a daemon or thread
    // that never started. The connections go first, so that no new call reaches the object while
    // its thread is ending. The thread must have finished before the members are destroyed, as a
    // running QThread must not be.
    void TearDown() override
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("kr-secret-service"));
        QDBusConnection::disconnectFromBus(QStringLiteral("kr-secret-client"));
        serviceThread.quit();
        serviceThread.wait();
        if (daemon.state() != QProcess::NotRunning) {
            daemon.terminate();
            daemon.waitForFinished(5000);
        }
    }

    // Connecting again under a name already in use returns the existing connection, so all stores
    // of a test share one.
    QDBusConnection client() { return QDBusConnection::connectToBus(address, QStringLiteral("kr-secret-client")); }

    QProcess daemon;
    QString address;
    QThread serviceThread;
    SecretServiceObject object;
};

// Two lookups succeed, telling apart items that differ only in port. The other three must find
// nothing: wrong user, wrong protocol, and an item that matches in full but is locked. That makes
// five sessions, as a lookup that fails opens one too.
TEST_F(KRDBusSecretServiceTest, FindsTheUnlockedItemByServerUserPortAndProtocol)
{
    object.addItem({{{"server", "proxy.example"}, {"user", "bob"}, {"port", "3128"}, {"protocol", "htpx"}}, "pw-3128"});
    object.addItem({{{"server", "proxy.example"}, {"user", "bob"}, {"port", "8080"}, {"protocol", "htpx"}}, "pw-8080"});
    object.addItem({{{"server", "other.example"}, {"user", "bob"}, {"port", "3128"}, {"protocol", "htpx"}},
                    "pw-locked", true});

    KRDBusSecretService store(client());
    EXPECT_EQ(store.findInternetPassword("proxy.example", "bob", 3128, KRSecProtocolTypeHTTPProxy),
              QStringLiteral("pw-3128"));
    EXPECT_EQ(store.findInternetPassword("proxy.example", "bob", 8080, KRSecProtocolTypeHTTPProxy),
              QStringLiteral("pw-8080"));
    EXPECT_FALSE(store.findInternetPassword("proxy.example", "alice", 3128, KRSecProtocolTypeHTTPProxy));
    EXPECT_FALSE(store.findInternetPassword("proxy.example", "bob", 3128, 0x68747470 /* http */));
    // A locked item is not unlocked: that would prompt.
    EXPECT_FALSE(store.findInternetPassword("other.example", "bob", 3128, KRSecProtocolTypeHTTPProxy));
    EXPECT_FALSE(object.calls().contains(QStringLiteral("Unlock")));
    // Every session opened is closed again.
    EXPECT_EQ(object.calls().count(QStringLiteral("OpenSession")), 5);
    EXPECT_EQ(object.calls().count(QStringLiteral("Close")), 5);
}

TEST_F(KRDBusSecretServiceTest, NoServiceOnTheBusFindsNothing)
{
    // Gets the fixture's own service connection back by name, which is needed because only the
    // owner of a bus name can release it. The bus itself keeps running.
    QDBusConnection::connectToBus(address, QStringLiteral("kr-secret-service")).unregisterService(
        QStringLiteral("org.freedesktop.secrets"));
    KRDBusSecretService store(client());
    EXPECT_FALSE(store.findInternetPassword("proxy.example", "bob", 3128, KRSecProtocolTypeHTTPProxy));
    // The second case has no bus at all: no connection was ever opened under this name.
    EXPECT_FALSE(KRDBusSecretService(QDBusConnection(QStringLiteral("not-connected")))
                     .findInternetPassword("proxy.example", "bob", 3128, KRSecProtocolTypeHTTPProxy));
}

TEST_F(KRDBusSecretServiceTest, GenericItemsAreStoredReplacedInPlaceFoundAndRemoved)
{
    KRDBusSecretService store(client());
    QByteArray data;
    EXPECT_EQ(store.findGenericPassword("10.0.0.1:2193", "st1", &data), KRSecItemNotFound);
    EXPECT_EQ(store.storeGenericPassword("10.0.0.1:2193", "st1", "first"), KRSecSuccess);
    EXPECT_EQ(store.storeGenericPassword("10.0.0.1:2193", "st1", "second"), KRSecSuccess);
    // A deleted item keeps its slot in the fake, so a size of 1 also rules out deleting and adding
    // again.
    ASSERT_EQ(object.items().size(), 1) << "replaced, not added";
    EXPECT_EQ(object.items().front().attributes,
              (QMap<QString, QString>{{"xdg:schema", "com.velka.GenericPassword"}, {"service", "10.0.0.1:2193"},
                                      {"account", "st1"}}));
    EXPECT_EQ(store.findGenericPassword("10.0.0.1:2193", "st1", &data), KRSecSuccess);
    EXPECT_EQ(data, QByteArray("second"));
    EXPECT_FALSE(object.calls().contains(QStringLiteral("Delete")));

    EXPECT_EQ(store.removeGenericPassword("10.0.0.1:2193", "st1"), KRSecSuccess);
    EXPECT_EQ(store.findGenericPassword("10.0.0.1:2193", "st1", &data), KRSecItemNotFound);
    // The first removal cleared the attributes, so this search comes back empty and there is
    // nothing to delete.
    EXPECT_EQ(store.removeGenericPassword("10.0.0.1:2193", "st1"), KRSecItemNotFound);

    // A locked store would prompt: nothing is stored, nothing shown.
    object.addItem({KRSecretService::genericAttributes("s", "a"), "locked", true});
    // The search does return this item, but in the locked list, and the store reports that
    // differently from an item that is not there.
    EXPECT_EQ(store.findGenericPassword("s", "a", &data), KRSecInteractionNotAllowed);
    object.setCollection(kRoot + QStringLiteral("/collection/login"), true);
    EXPECT_EQ(store.storeGenericPassword("s2", "a", "x"), KRSecInteractionNotAllowed);
    // The lock is lifted at the same time, so the missing collection is the only reason left for
    // the failure.
    object.setCollection(QStringLiteral("/"), false);
    EXPECT_EQ(store.storeGenericPassword("s2", "a", "x"), KRSecNotAvailable) << "no default collection";
    // Compares the two counts with each other, so the failed operations above must have closed
    // their sessions as well.
    EXPECT_EQ(object.calls().count(QStringLiteral("OpenSession")), object.calls().count(QStringLiteral("Close")));
}

TEST_F(KRDBusSecretServiceTest, ProxyPasswordsAreStoredReplacedInPlaceAndFound)
{
    KRDBusSecretService store(client());
    EXPECT_EQ(store.storeInternetPassword("proxy.example", "bob", 3128, KRSecProtocolTypeHTTPProxy, "first"),
              KRSecSuccess);
    EXPECT_EQ(store.storeInternetPassword("proxy.example", "bob", 3128, KRSecProtocolTypeHTTPProxy, "second"),
              KRSecSuccess);
    ASSERT_EQ(object.items().size(), 1) << "replaced, not added";
    // Stored with a schema on top of the four lookup attributes. The lookups do not ask for it, as
    // the first test finds items that have none.
    EXPECT_EQ(object.items().front().attributes,
              (QMap<QString, QString>{{"xdg:schema", "org.gnome.keyring.NetworkPassword"},
                                      {"server", "proxy.example"},
                                      {"user", "bob"},
                                      {"port", "3128"},
                                      {"protocol", "htpx"}}));
    EXPECT_EQ(store.findInternetPassword("proxy.example", "bob", 3128, KRSecProtocolTypeHTTPProxy),
              QStringLiteral("second"));
    EXPECT_FALSE(store.findInternetPassword("proxy.example", "bob", 8080, KRSecProtocolTypeHTTPProxy));

    object.setCollection(QStringLiteral("/"), false);
    EXPECT_EQ(store.storeInternetPassword("proxy.example", "eve", 3128, KRSecProtocolTypeHTTPProxy, "x"),
              KRSecNotAvailable);
    EXPECT_EQ(object.calls().count(QStringLiteral("OpenSession")), object.calls().count(QStringLiteral("Close")));
}

// Jobs run on the store's worker one after the other, in the order given,
// and answer on the main thread in that order: a lookup asked after a
// store finds what was stored, even when the store is slow. Asking returns
// at once.
TEST_F(KRDBusSecretServiceTest, JobsRunInOrderOffTheMainThreadAndAnswerOnIt)
{
    KRDBusSecretService store(client());
    QStringList answers;
    // Written by the jobs on the worker and read here only after all four answers have come in, by
    // which time the jobs are done.
    bool jobsOffMain = true;
    bool answersOnMain = true;
    // The first store is slow: it goes on only once every question has been
    // asked (a perform that waited for its job would wait for it in vain).
    std::promise<void> asked;
    const std::shared_future<void> allAsked = asked.get_future().share();
    std::atomic<bool> askedMeanwhile{false};
    // The callbacks refer to locals of this test, so those must outlive every queued job. The
    // password is kept as a bare pointer, which is fine for the string literals passed in.
    const auto save = [&](const char *password, bool slow) {
        store.perform(
            [&, password, slow, allAsked](KRSecretService &secrets) {
                jobsOffMain = jobsOffMain && !KRScheduler::isMainThread();
                // The wait is bounded: if perform() blocked until its job was done, set_value()
                // below would not be reached, and after 30 seconds the flag would stay false and
                // fail the test instead of hanging it.
                if (slow)
                    askedMeanwhile = allAsked.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
                secrets.storeInternetPassword("proxy.example", "bob", 3128, KRSecProtocolTypeHTTPProxy, password);
            },
            [&, password] {
                answersOnMain = answersOnMain && KRScheduler::isMainThread();
                answers << QStringLiteral("stored ") + QLatin1String(password);
            });
    };
    const auto lookUp = [&] {
        store.findInternetPasswordAsync("proxy.example", "bob", 3128, KRSecProtocolTypeHTTPProxy,
                                        [&](const std::optional<QString> &password) {
                                            answersOnMain = answersOnMain && KRScheduler::isMainThread();
                                            // A miss is written down as "nothing", so it shows in
                                            // its place in the list.
                                            answers << password.value_or(QStringLiteral("nothing"));
                                        });
    };
    save("first", true);
    lookUp();
    save("second", false);
    lookUp();
    // Lets the slow first store go on, now that all four requests are queued.
    asked.set_value();
    ASSERT_TRUE(KRTest::waitFor([&] { return answers.size() == 4; }));
    EXPECT_TRUE(askedMeanwhile) << "asking waited for the store";
    // The first lookup has to answer "first" although the second store was queued before any job
    // finished; "second" here would mean that jobs overtook each other.
    EXPECT_EQ(answers, (QStringList{"stored first", "first", "stored second", "second"}));
    EXPECT_TRUE(jobsOffMain);
    EXPECT_TRUE(answersOnMain);
}

TEST(KRSecretService, Attributes)
{
    EXPECT_EQ(KRSecretService::protocolText(KRSecProtocolTypeHTTPProxy), QStringLiteral("htpx"));
    EXPECT_EQ(KRSecretService::attributes("h", "u", 3128, KRSecProtocolTypeHTTPProxy),
              (QMap<QString, QString>{{"server", "h"}, {"user", "u"}, {"port", "3128"}, {"protocol", "htpx"}}));
    // An empty user and port 0 leave their keys out. As a search compares only the keys it is
    // given, such a lookup is not narrowed by user or port.
    EXPECT_EQ(KRSecretService::attributes("h", "", 0, KRSecProtocolTypeHTTPProxy),
              (QMap<QString, QString>{{"server", "h"}, {"protocol", "htpx"}}));
}

} // namespace
