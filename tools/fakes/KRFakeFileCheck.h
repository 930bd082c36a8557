// KRFakeFileCheck: the file checker of the simulated suite. It listens on a
// local socket and speaks the file checker's client channel with its own
// framing code (a 4-byte little-endian length, then the envelope), so the
// client's transport is tested against an independent peer.
//
//   auto fcheck = KRFakeFileCheck::create(dir.filePath("fcheck.sock"));
//   fcheck->start();
//   KRFakeScanScript script;
//   script.steps << KRFakeScanStep::progress(10, 5) << KRFakeScanStep::found({threat});
//   fcheck->queueScanScript(script);                 // the next scan runs it
//   fcheck->setActionResult(fc::ClientMessage::CURE_THREAT_REQUEST, vk::EC_CAN_NOT_BE_CURED);
//   ... KRTest::waitFor([&] { return fcheck->records(fc::ClientMessage::START_SCAN_REQUEST).size() == 1; });
//   fcheck->stop();                                  // as if the daemon was killed
//
// What it does: keeps, per connection, the scan-info, threat and quarantine
// subscriptions and one flow; numbers scan tasks itself and answers each
// start with the client's serial; runs every started scan from a script
// (progress, threats found, errors, a final status), step by step after
// each step's delay (through KRScheduler) or on advanceScan(); applies the
// scan request's automatic actions to the threats it finds; keeps threats
// and quarantine entries across connections and restarts; applies threat and
// quarantine-entry actions with scripted results, answering by serial and
// then notifying the changed records (a subscription first gets every
// record); answers flows and records their paths; answers the disk list
// (one fixed disk, with the request's serial; a question that changes
// nothing); checks tokens when given a checker. A subscription is answered
// with the whole list, each copy of it too (a copy changes nothing more):
// the threats, the quarantine entries, or the connection's scan tasks as
// they stand (state, progress, errors and threats found so far, and the
// result of a finished one; an interrupted task leaves the list). Every packet received is
// recorded in order, without its token.
//
// Faults apply to the packets it sends (see KRFakeFileCheckFault). Lives on
// the thread that creates it; use it from that thread only.
#pragma once

#include "base/KRError.h"
#include "base/KRSignal.h"
#include "schema/fcheck_client_ipc.pb.h"
#include "schema/quarantine.pb.h"
#include "schema/threat.pb.h"
#include "schema/token_passport.pb.h"
#include "tools/fakes/KRFakeWire.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QLocalServer;

// One packet the fake received.
struct KRFakeFileCheckRecord
{
    int connection = 0;          // the connection's id, from 1 in order of acceptance
    bool decoded = true;         // false: not a client envelope (the connection was closed)
    fc::ClientMessage request;   // as received, without its token
    bool hadToken = false;
    // The holder of the token, when a checker is set and accepted it.
    std::optional<vk::TokenPassport> passport;
};

// A fault applied to the packets the fake sends. A rule matches a packet by
// connection and server tag, lets `skip` matching packets pass, then applies
// to the next `count` ones (-1: all of them).
struct KRFakeFileCheckFault
{
    enum Kind {
        Delay,      // sends it `delay` seconds later (through KRScheduler); later packets wait behind it
        Hold,       // keeps it until releaseHeld(); later packets pass it
        Drop,       // does not send it
        Close,      // closes the connection in its place
        Garbage,    // sends bytes that are not an envelope in its place
        Oversize,   // sends a length header of `length` (0: just over the packet limit) in its place, then nothing more
        Truncated,  // sends its length header and half of it, then nothing more
        UnknownTag, // sends it with `unknownTag`, a number the tag enum does not list
        MissingTag, // sends it without its tag
        ZeroLength, // sends an empty packet in its place
    };

    Kind kind = Drop;
    int tag = 0;        // server tag it applies to; 0: every packet
    int connection = 0; // connection id it applies to; 0: every connection
    int skip = 0;
    int count = 1;
    double delay = 0;
    int unknownTag = 999;
    quint32 length = 0; // Oversize: the length announced
};

// One state report of a scripted scan.
struct KRFakeScanStep
{
    double delay = 0;     // seconds after the previous step, through KRScheduler
    bool pending = false; // reports the task as queued (state 1) rather than running
    bool withProgress = true;
    bool traverseDone = false;
    quint64 filesToScan = 0;
    quint64 filesScanned = 0;
    QByteArray scanningNow;
    // Found now: kept by the fake (numbered when their id is 0), reported
    // with the step and notified to threat subscribers.
    QList<vk::FileThreat> threats;
    QList<vk::ScanReport> errors;

    static KRFakeScanStep progress(quint64 filesToScan, quint64 filesScanned, bool traverseDone = true,
                                   const QByteArray &scanningNow = QByteArray());
    static KRFakeScanStep found(const QList<vk::FileThreat> &threats);
};

struct KRFakeScanScript
{
    // Refuses the start with this code.
    std::optional<vk::ErrorCode> startError;
    QList<KRFakeScanStep> steps;
    double finishDelay = 0;
    vk::ErrorCode finalStatus = vk::EC_OK;
    // Every step and the finish wait for advanceScan().
    bool manual = false;
};

// One client's connection (the fake's own).
struct KRFakeFileCheckConnection;

class KRFakeFileCheck : public KRFakeWire::Daemon<KRFakeFileCheck, KRFakeFileCheckConnection, KRFakeFileCheckRecord, fc::ServerMessage>
{
public:
    using Request = fc::ClientMessage;
    using Reply = fc::ServerMessage;
    // A valid token's holder, or none when the token is refused.
    using TokenChecker = std::function<std::optional<vk::TokenPassport>(const QByteArray &token)>;

    static constexpr quint32 kOversizeLength = KRFakeWire::kOversizeLength;

    static std::shared_ptr<KRFakeFileCheck> create(const QString &socketPath);
    ~KRFakeFileCheck();

    // Listening and connections: start(), restart(), isRunning(),
    // connectionIds(), hasReadEverything() and the rest of KRFakeWire::Daemon;
    // isSubscribed() takes the subscribing request tags 3, 10 and 20.
    // Closes the listener and every connection and removes the socket file,
    // as a killed daemon would: running scans and flows are lost; threats,
    // quarantine, scripts and records are kept.
    void stop();
    // Cuts one connection, or every one (0), at once while still listening.
    void closeConnection(int connection = 0);

    // Scans. A start takes the first queued script, else the default one
    // (one progress step over the included paths, then success).
    void queueScanScript(const KRFakeScanScript &script);
    void setDefaultScanScript(const KRFakeScanScript &script);
    QList<quint32> runningTasks() const;
    std::optional<fc::ScanRequest> taskRequest(quint32 taskId) const;
    // Sends the task's next step, or its finish; false when it has none left.
    bool advanceScan(quint32 taskId);
    // Finishes the task now with that status.
    bool finishScan(quint32 taskId, vk::ErrorCode status);
    // Refuses every interrupt with this code (none: interrupts succeed).
    void setInterruptError(std::optional<vk::ErrorCode> code) { m_InterruptError = code; }

    // Threats. Each change is notified to the threat subscribers.
    quint32 addThreat(vk::FileThreat threat);
    QList<vk::FileThreat> threats() const;
    std::optional<vk::FileThreat> threat(quint32 threatId) const;
    // A threat of an infected file at that path (id 0: numbered when added).
    static vk::FileThreat makeThreat(const QString &path, const QString &name = QStringLiteral("Trojan.Fake"),
                                     vk::VirusType type = vk::SE_KNOWN_VIRUS);

    // Quarantine. Each change is notified to the quarantine subscribers.
    // Adds an entry (an entry id and the current chunk are given when
    // missing); returns the entry id.
    QString addQuarantineEntry(vk::QEntry entry);
    QList<vk::QEntry> quarantineEntries() const;
    // Every entry of the chunk leaves; subscribers get the chunk as removed.
    void removeQuarantineChunk(const QByteArray &chunk);
    // The chunk new entries go to (default "chunk-1").
    void setQuarantineChunk(const QByteArray &chunk) { m_Chunk = chunk; }
    static vk::QEntry makeQuarantineEntry(const QString &path, const QString &name = QStringLiteral("Trojan.Fake"),
                                          vk::VirusType type = vk::SE_KNOWN_VIRUS);

    // Results of actions, by request tag (12-16 for threats, 23, 24, 26 for
    // quarantine entries), for one record (0 / empty: any record). Automatic
    // actions of scans use the results of the matching threat request.
    void setActionResult(int requestTag, vk::ErrorCode code, quint32 threatId = 0);
    void setQuarantineActionResult(int requestTag, vk::ErrorCode code, const QString &entryId = QString());
    void clearActionResults();

    // Flows: a path streamed to a flow that has a threat scripted here
    // turns into a kept threat.
    void setFlowThreat(const QByteArray &path, const vk::FileThreat &threat);
    bool isFlowOpen(int connection) const;
    QList<QByteArray> flowPaths(int connection) const;
    std::optional<fc::FlowOptions> flowOptions(int connection) const;
    // Ends the open flows (of one connection, or all) with that error.
    void sendFlowAlarm(vk::ErrorCode code, int connection = 0);

    // Tokens: with a checker, a privileged request (start, interrupt, threat
    // and quarantine-entry requests) with a token the checker refuses is
    // refused with EC_INVALID_TOKEN; with tokens required, one without a
    // token is refused with EC_NOT_AUTHORIZED.
    void setTokenChecker(TokenChecker checker) { m_TokenChecker = std::move(checker); }
    void setTokenRequired(bool required) { m_TokenRequired = required; }

    // Slow answers: setAnswerDelay(tag, seconds) and setAnswerDelayForAll(seconds)
    // of KRFakeWire::Daemon, by request tag. The lists a subscription brings
    // come with its answer; a scan started runs at its own pace and its
    // notifications, like every other notification, go at once.

    // Pace: setPace(seconds) of KRFakeWire::Daemon; the subscriptions (3,
    // 10, 20) take effect, with their whole list, that long after they came
    // (an unsubscription meanwhile cancels it).

    // Strict: only the requests the client relies on (isListed()) are
    // answered or acted on; the others (the disk list, the ends of the
    // scan-info and threat subscriptions, directory listings, proxies) are
    // recorded only. Answers to the requests read in one go go out in
    // reverse order, a subscription's and its end's keeping theirs.
    void setStrict(bool strict);
    bool isStrict() const { return m_Strict; }
    static bool isListed(int requestTag);

    // Faults on what the fake sends from now on.
    void addFault(const KRFakeFileCheckFault &fault);
    void clearFaults();
    int heldCount() const { return int(m_Held.size()); }
    // Sends the held packets, in order or in reverse order.
    void releaseHeld(bool reversed = false);

    // Sending (send(), sendPacket(), sendRaw()) and the records of what was
    // received (records(), recordSignal()): see KRFakeWire::Daemon.

private:
    friend Daemon;
    using Connection = KRFakeFileCheckConnection;
    struct Task;
    struct FaultState
    {
        KRFakeFileCheckFault fault;
        int seen = 0;
        int applied = 0;
    };
    struct HeldPacket
    {
        int connection;
        QByteArray bytes;
    };

    explicit KRFakeFileCheck(QString socketPath);
    void receive(const std::shared_ptr<Connection> &connection);
    void closeQueued(const std::shared_ptr<Connection> &connection);

    // Acts on a request, now or as late as the answer delays say.
    void handle(const std::shared_ptr<Connection> &connection, const Request &request,
                std::optional<vk::ErrorCode> refused);
    void serve(const std::shared_ptr<Connection> &connection, const Request &request,
               std::optional<vk::ErrorCode> refused);
    std::optional<vk::ErrorCode> refusal(const Request &request, KRFakeFileCheckRecord &record) const;
    void refuse(const std::shared_ptr<Connection> &connection, const Request &request, vk::ErrorCode code);
    void startScan(const std::shared_ptr<Connection> &connection, const Request &request);
    void interruptScan(const std::shared_ptr<Connection> &connection, const Request &request);
    void threatRequest(const std::shared_ptr<Connection> &connection, const Request &request);
    void quarantineRequest(const std::shared_ptr<Connection> &connection, const Request &request);
    void flowData(const std::shared_ptr<Connection> &connection, const Request &request);

    // The whole list a subscription (3, 10, 20) brings.
    Reply subscriptionList(const std::shared_ptr<Connection> &connection, int tag) const;
    // The subscription a (un)subscribing request is about; 0 for others.
    static int subscriptionOf(int requestTag);

    // Scripted scans.
    void scheduleNext(quint32 taskId);
    // The task's state as its connection keeps it.
    void keepTaskInfo(int connection, const fc::ScanInfo &info);
    void runStep(quint32 taskId);
    void finishTask(quint32 taskId, vk::ErrorCode status);
    void notifyScanInfo(const fc::ScanInfo &info);

    // Records and notifications.
    vk::ErrorCode scriptedResult(int requestTag, quint32 threatId) const;
    vk::ErrorCode scriptedQuarantineResult(int requestTag, const QString &entryId) const;
    // Applies the action; fills `changed` with the threats to notify.
    vk::ErrorCode applyThreatAction(quint32 threatId, vk::FileAction action, QList<vk::FileThreat> &changed);
    void applyAutomaticActions(const fc::ScanRequest &request, const QList<quint32> &threatIds);
    quint32 keepThreat(vk::FileThreat threat);
    void notifyThreats(const QList<vk::FileThreat> &threats);
    void notifyQuarantine(const QList<vk::QEntry> &entries, const QList<QByteArray> &removedChunks);
    Reply threatsNotification(const QList<vk::FileThreat> &threats) const;
    Reply quarantineNotification(const QList<vk::QEntry> &entries, const QList<QByteArray> &removedChunks) const;

    // Sending.
    void enqueue(const std::shared_ptr<Connection> &connection, const Reply &reply);
    void enqueuePayload(const std::shared_ptr<Connection> &connection, QByteArray payload, int tag,
                        const Reply *reply);
    quint64 m_Generation = 0; // bumped by stop(): scheduled steps of lost tasks do nothing

    QList<KRFakeScanScript> m_ScanScripts;
    std::optional<KRFakeScanScript> m_DefaultScanScript;
    std::map<quint32, Task> m_Tasks;
    quint32 m_NextTaskId = 1;
    std::optional<vk::ErrorCode> m_InterruptError;

    std::map<quint32, vk::FileThreat> m_Threats;
    quint32 m_NextThreatId = 1;
    QList<vk::QEntry> m_Quarantine;
    quint64 m_NextEntryId = 1;
    QByteArray m_Chunk = QByteArrayLiteral("chunk-1");
    QHash<QPair<int, quint32>, vk::ErrorCode> m_ActionResults;
    QHash<QPair<int, QString>, vk::ErrorCode> m_QuarantineResults;
    QHash<QByteArray, vk::FileThreat> m_FlowThreats;

    TokenChecker m_TokenChecker;
    bool m_TokenRequired = false;
    bool m_Strict = false;
    std::vector<FaultState> m_Faults;
    QList<HeldPacket> m_Held;

};

extern template class KRFakeWire::Daemon<KRFakeFileCheck, KRFakeFileCheckConnection, KRFakeFileCheckRecord, fc::ServerMessage>;
