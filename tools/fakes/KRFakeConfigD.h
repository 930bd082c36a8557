// KRFakeConfigD: the configuration daemon of the simulated suite. It listens
// on a local socket and speaks the daemon's public channel with its own
// framing code (a 4-byte little-endian length, then the envelope), so that
// the client's transport is tested against an independent peer.
//
//   auto configd = KRFakeConfigD::create(dir.filePath("configd.sock"));
//   configd->start();
//   configd->setConfig(guiConfig);                   // notifies subscribers
//   configd->setInfo(sentraInfo);
//   configd->addFault({KRFakeConfigDFault::Garbage}); // the next packet it sends
//   ... KRTest::waitFor([&] { return configd->records().size() >= 13; });
//   configd->stop();                                  // as if the daemon exited
//
// What it does, per connection: answers every request, each copy of a
// repeated subscription included (each with the whole list; a copy changes
// nothing more); keeps the connection's subscriptions and
// sends configurations, information, statistics and update progress when
// subscribed and on every change, and incidents, administrator messages and
// questions when they are pushed; keeps each question until it is answered
// and sends those waiting to a new subscriber; takes set-configuration
// requests (the whole message, unknown content included), bumps the
// revision, answers and then notifies. Start and stop requests of the file monitor, web monitor and
// firewall change the component's information. It starts with the
// information of one component, itself (running), so that a subscription to
// information is answered as a live daemon answers it; a test of a daemon
// that says nothing uses faults, or forgetInfo(). Every packet received is
// recorded in order. A packet it cannot read (oversize, or not an envelope)
// is recorded and the connection closed.
//
// Tokens: with a checker set, privileged requests (stop requests, central
// server requests, configuration changes of components other than the
// interface) without a valid token are refused with EC_INVALID_TOKEN, and
// check-token requests answer from it; without one every token is valid.
//
// Faults apply to the packets it sends (see KRFakeConfigDFault). Lives on the
// thread that creates it; use it from that thread only.
#pragma once

#include "base/KRError.h"
#include "base/KRSignal.h"
#include "schema/application.pb.h"
#include "schema/configd_public_ipc.pb.h"
#include "tools/fakes/KRFakeWire.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QLocalServer;
class QLocalSocket;

// One packet the fake received.
struct KRFakeConfigDRecord
{
    int connection = 0; // the connection's id, from 1 in order of acceptance
    bool decoded = true; // false: not an envelope (the connection was closed)
    vk::Public2ConfigdMessage request;
    QByteArray payload; // the packet's payload as received
};

// A fault applied to the packets the fake sends. A rule matches a packet by
// connection and answer tag, lets `skip` matching packets pass, then applies
// to the next `count` ones (-1: all of them).
struct KRFakeConfigDFault
{
    enum Kind {
        Delay,        // sends it `delay` seconds later (through KRScheduler); later packets wait behind it
        Drop,         // does not send it
        Close,        // closes the connection in its place
        Garbage,      // sends bytes that are not an envelope in its place
        Oversize,     // sends a length header of `length` (0: just over the packet limit) in its place, then nothing more
        Truncated,    // sends its length header and half of it, then nothing more
        UnknownTag,   // sends it with `unknownTag`, a number the tag enum does not list
        MissingTag,   // sends it without its tag
        MissingField, // sends it without the field numbered `field`
        ZeroLength,   // sends an empty packet in its place
    };

    Kind kind = Drop;
    int tag = 0;        // answer tag it applies to; 0: every packet
    int connection = 0; // connection id it applies to; 0: every connection
    int skip = 0;
    int count = 1;
    double delay = 0;
    int field = 0;
    int unknownTag = 999;
    quint32 length = 0; // Oversize: the length announced
};

// One client's connection (the fake's own).
struct KRFakeConfigDConnection;

class KRFakeConfigD : public KRFakeWire::Daemon<KRFakeConfigD, KRFakeConfigDConnection, KRFakeConfigDRecord, vk::Configd2PublicMessage>
{
public:
    using Request = vk::Public2ConfigdMessage;
    using Answer = vk::Configd2PublicMessage;
    // A valid token's passport, or none when the token is refused.
    using TokenChecker = std::function<std::optional<vk::TokenPassport>(const QByteArray &token)>;
    // Whether the token was known and is now revoked.
    using TokenRevoker = std::function<bool(const QByteArray &token)>;

    // The receiver's packet limit: a length field of this or more is refused.
    static constexpr quint32 kOversizeLength = KRFakeWire::kOversizeLength;

    static std::shared_ptr<KRFakeConfigD> create(const QString &socketPath);
    ~KRFakeConfigD();

    // Listening and connections: start(), restart(), isRunning(),
    // connectionIds(), hasReadEverything() and the rest of KRFakeWire::Daemon;
    // isSubscribed() takes the tags of the notifications (70, 91, 100, 110,
    // 130, 140).
    // Closes the listener and every connection and removes the socket file,
    // as an exiting daemon would. State and records are kept.
    void stop();
    // Closes one connection, or every one (0), while still listening: what
    // is written still goes out first.
    void closeConnection(int connection = 0);
    // The applications whose configurations a connection subscribed to.
    std::set<int> configSubscriptions(int connection) const;

    // Component state. Each change is notified to the subscribed connections.
    // The configuration is stored whole (unknown content included) under its
    // `app`; its revision goes up by one with each change.
    void setConfig(const vk::AppConfig &config);
    std::optional<vk::AppConfig> config(int application) const;
    quint32 configRevision(int application) const;
    void setDefaultConfig(const vk::AppConfig &config);
    void setInfo(const vk::AppInfo &info);
    // Drops a component's information (nothing is notified).
    void forgetInfo(int application);
    std::optional<vk::AppInfo> info(int application) const;
    void setStat(const vk::AppStat &stat);
    // The update state; none sends an update notification without it.
    void setUpdateInfo(const std::optional<vk::UpdateInfo> &info);
    // Switches a component on (a starting notification, then a started one
    // `startDelay` seconds later) or off, as the start and stop requests do.
    void startComponent(int application);
    void stopComponent(int application);
    void setStartDelay(double seconds) { m_StartDelay = seconds; }

    // Events, sent to the connections subscribed to them.
    void pushIncidents(const std::vector<vk::NetIncident> &incidents);
    void pushMessages(const std::vector<vk::Message> &messages);
    // Questions are also kept, by origin and serial (one asked again keeps
    // its place), until an answer comes for it (its serial, from the
    // interface: origin APP_MAC_GUI; the oldest of that serial when several
    // components asked one) or the component that asked it stops or exits.
    // A connection that subscribes to questions gets those still waiting at
    // once, in one notification, in the order asked. They outlive stop().
    void pushQuestions(const std::vector<vk::Question> &questions);
    const std::vector<vk::Question> &waitingQuestions() const { return m_WaitingQuestions; }
    bool isQuestionWaiting(quint32 serial) const;
    // A question notification carrying an error (its subscribers drop out).
    void pushQuestionError(vk::ErrorCode code, const QString &what = QString());

    // Answers.
    // Socket path answered to GetSe/Ncheck/Gated/Maild/Cloudd/Lookupd/Vpnd/
    // MeshdRequest (by request tag); a tag without one is answered with
    // EC_NOT_INSTALLED.
    void setSocketPath(int requestTag, const QString &path);
    // File checker's socket, for one user or (no uid) for every user.
    void setFileCheckSocketPath(const QString &path, std::optional<quint32> uid = std::nullopt);
    void setCertificate(const std::optional<QByteArray> &certificate);
    // Answers every later request of the tag with this error (none: as usual).
    void setError(int requestTag, std::optional<vk::ErrorCode> code, const QString &what = QString());
    // Leaves the later requests the filter picks unanswered and without
    // effect (recorded only), as a daemon stuck on them would; a null
    // filter: every request answered again (those left stay so).
    using RequestFilter = std::function<bool(const Request &request)>;
    void setUnanswered(RequestFilter filter) { m_Unanswered = std::move(filter); }
    // Slow answers: setAnswerDelay(tag, seconds) and setAnswerDelayForAll(seconds)
    // of KRFakeWire::Daemon. What a subscription brings comes with its
    // answer; questions, incidents, messages and notifications of later
    // changes go at once. setPace(seconds) of KRFakeWire::Daemon: the
    // subscriptions to configurations, information, statistics, update and
    // questions take effect, with their whole list, that long after they
    // came (those to incidents and messages bring nothing first: at once).
    // A subscription to one component's configuration takes effect this
    // long after it came (the longer of this and the pace); 0: as before.
    void setConfigAnswerDelay(int application, double seconds);
    double configAnswerDelay(int application) const;
    const std::map<int, double> &configAnswerDelays() const { return m_ConfigAnswerDelays; }

    // Strict: only the requests the client relies on (isListed()) are
    // answered or acted on; the others are recorded only. Answers to the
    // requests read in one go go out in reverse order (setReversedBatches()).
    void setStrict(bool strict);
    bool isStrict() const { return m_Strict; }
    static bool isListed(int requestTag);
    // Muted: every request is recorded only, and nothing at all is sent
    // (answers due, notifications, questions); unmuted: new requests are
    // answered again, and changes notified.
    void setMuted(bool muted) { m_Muted = muted; }
    bool isMuted() const { return m_Muted; }
    void setTokenChecker(TokenChecker checker) { m_TokenChecker = std::move(checker); }
    void setTokenRevoker(TokenRevoker revoker) { m_TokenRevoker = std::move(revoker); }

    // Faults on what the fake sends from now on.
    void addFault(const KRFakeConfigDFault &fault);
    void clearFaults();

    // Sending (send(), sendPacket(), sendRaw()) and the records of what was
    // received (records(), recordSignal(), fired as each comes): see
    // KRFakeWire::Daemon.
    // Fired with each record once the daemon has acted on its request (at
    // once, or its delay later); never for one left unanswered.
    KRSignal<KRFakeConfigDRecord> &answeredSignal() { return m_AnsweredSignal; }

private:
    friend Daemon;
    using Connection = KRFakeConfigDConnection;
    struct Component;
    struct FaultState
    {
        KRFakeConfigDFault fault;
        int seen = 0;
        int applied = 0;
    };

    explicit KRFakeConfigD(QString socketPath);
    void receive(const std::shared_ptr<Connection> &connection);
    void closeQueued(const std::shared_ptr<Connection> &connection);

    // Acts on the request now, later or never; fires answeredSignal() when it does.
    void handle(const std::shared_ptr<Connection> &connection, const KRFakeConfigDRecord &record);
    void respond(const std::shared_ptr<Connection> &connection, const Request &request);
    std::optional<vk::Error> refusal(const Request &request) const;
    Answer configAnswer(int tag, int application);
    // The whole list a subscription (by its tag) brings first; none when it brings nothing.
    std::optional<Answer> subscriptionList(int tag) const;
    vk::AppConfig &storedConfig(int application);
    Component &component(int application);
    vk::AppInfo &storedInfo(int application);
    void notifyInfo(const vk::AppInfo &info);
    void notify(int subscriptionTag, const Answer &answer);
    void notifyConfig(int application);
    // The question the answer settles no longer waits; nothing when no
    // question of its serial waits or it is not the interface's answer.
    void settleQuestion(const vk::Answer &answer);
    void forgetQuestionsOf(int application);

    void enqueue(const std::shared_ptr<Connection> &connection, const Answer &answer);
    void enqueuePayload(const std::shared_ptr<Connection> &connection, QByteArray payload, int tag,
                        const Answer *message);

    std::map<int, Component> m_Components;
    std::optional<vk::UpdateInfo> m_UpdateInfo;
    QHash<int, QString> m_SocketPaths;
    std::optional<QString> m_FileCheckSocketPath;
    QHash<quint32, QString> m_FileCheckSocketPaths;
    std::optional<QByteArray> m_Certificate;
    QHash<int, vk::Error> m_Errors;
    RequestFilter m_Unanswered;
    std::map<int, double> m_ConfigAnswerDelays; // application -> seconds
    bool m_Strict = false;
    bool m_Muted = false;
    TokenChecker m_TokenChecker;
    TokenRevoker m_TokenRevoker;
    double m_StartDelay = 0;
    std::vector<vk::Question> m_WaitingQuestions; // in the order asked
    std::vector<FaultState> m_Faults;
    KRSignal<KRFakeConfigDRecord> m_AnsweredSignal;
};

extern template class KRFakeWire::Daemon<KRFakeConfigD, KRFakeConfigDConnection, KRFakeConfigDRecord, vk::Configd2PublicMessage>;
