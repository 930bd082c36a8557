/*
 * Plays the server end of a file-checking protocol on a local socket, answering scan, threat,
 * quarantine, flow and disk requests from memory and scripts without looking at a file. A request
 * comes in through receive, which records it and judges its token, and goes on through handle to
 * serve; replies and notifications leave through enqueue and enqueuePayload, where scripted faults
 * may change, delay or swallow them. Running scans live in m_Tasks and move step by step on
 * scheduler timers or by hand, while the connection that started a scan keeps its latest state.
 * Threats and quarantine entries are shared, so a change caused by one client is notified to the
 * other subscribers too.
 */
#include "tools/fakes/KRFakeFileCheck.h"

#include "tools/fakes/KRFakeWireDaemon.h"

#include "base/KRLog.h"
#include "base/KRWhileAlive.h"
#include "base/KRScheduler.h"
#include "schema/disk.pb.h"

#include <QDateTime>
#include <QLocalServer>
#include <QLocalSocket>

#include <algorithm>
#include <deque>
#include <set>

namespace {

using Request = fc::ClientMessage;
using Reply = fc::ServerMessage;

using KRFakeWire::packet;
using KRFakeWire::serialized;

// Whole seconds since the Unix epoch, so records made within the same second carry equal times and
// can't be ordered by them.
quint64 now()
{
    return quint64(QDateTime::currentSecsSinceEpoch());
}

// The text is the enum value's own name, so a client that shows it displays something like
// EC_RECORD_NOT_FOUND.
vk::Error makeError(vk::ErrorCode code)
{
    vk::Error error;
    error.set_code(code);
    error.set_what(vk::ErrorCode_Name(code));
    return error;
}

// Names the requests whose token refusal looks at. A tag left out falls to the default and is
// served without a token, so a new request that changes scans, threats or quarantine has to be
// added here, and to refuse if its response differs.
bool isPrivileged(int tag)
{
    switch (tag) {
    case Request::START_SCAN_REQUEST:
    case Request::INTERRUPT_SCAN_REQUEST:
    case Request::QUARANTINE_THREAT_REQUEST:
    case Request::DELETE_THREAT_REQUEST:
    case Request::CURE_THREAT_REQUEST:
    case Request::IGNORE_THREAT_REQUEST:
    case Request::NEUTRALIZE_THREAT_REQUEST:
    case Request::DELETE_QENTRY_REQUEST:
    case Request::RESTORE_QENTRY_REQUEST:
    case Request::CURE_QENTRY_REQUEST:
        return true;
    default:
        return false;
    }
}

// The threat request of an action, and back.
int requestTagOf(vk::FileAction action)
{
    switch (action) {
    case vk::FILE_ACTION_CURE:
        return Request::CURE_THREAT_REQUEST;
    case vk::FILE_ACTION_QUARANTINE:
        return Request::QUARANTINE_THREAT_REQUEST;
    case vk::FILE_ACTION_DELETE:
        return Request::DELETE_THREAT_REQUEST;
    case vk::FILE_ACTION_IGNORE:
        return Request::IGNORE_THREAT_REQUEST;
    default:
        // Zero means that the action has no request of its own. Callers test for it to skip such
        // actions, so a report-only action leaves the threat as it is.
        return 0;
    }
}

// The action a set gives a threat of the report's main kind of detection.
vk::FileAction actionFor(const fc::ActionSet &actions, const vk::ScanReport &report)
{
    // Stays empty until the first virus is met, and that one decides. A report with no virus of
    // its own and two items, adware first and riskware second, gives on_adware.
    std::optional<vk::VirusType> type;
    // A std::function rather than a plain lambda, because it calls itself for nested items.
    std::function<void(const vk::ScanReport &)> walk = [&](const vk::ScanReport &node) {
        for (const vk::Virus &virus : node.virus()) {
            if (!type)
                type = virus.type();
        }
        // Items come after the node's own viruses, so a detection on the outer object outranks one
        // inside it. The walk goes on after a type is found but no longer changes it.
        for (const vk::ScanReport &item : node.item())
            walk(item);
    };
    walk(report);
    // A report that names no virus at all is treated as a known virus.
    switch (type.value_or(vk::SE_KNOWN_VIRUS)) {
    case vk::SE_UNKNOWN_VIRUS:
        return actions.on_suspicious();
    case vk::SE_ADWARE:
        return actions.on_adware();
    case vk::SE_DIALER:
        return actions.on_dialers();
    case vk::SE_JOKE:
        return actions.on_jokes();
    case vk::SE_RISKWARE:
        return actions.on_riskware();
    case vk::SE_HACKTOOL:
        return actions.on_hacktools();
    default:
        return actions.on_known_virus();
    }
}

// An entry is identified by its chunk and entry id together; the same entry id in two chunks means
// two entries.
bool sameEntry(const vk::QEntry &entry, const std::string &chunk, const std::string &entryId)
{
    return entry.chunk_id() == chunk && entry.entry_id() == entryId;
}

// The one disk the fake knows, as the disk list names it.
vk::Disk systemDisk()
{
    vk::Disk disk;
    disk.set_dev_path("/dev/sda");
    disk.set_cylinders(1024);
    disk.set_heads(255);
    disk.set_sectors(63);
    // The product of the geometry above, 1024 * 255 * 63 = 16450560, so the size counts sectors,
    // not bytes. Change it together with those numbers.
    disk.set_size(16450560);
    disk.set_mount_point("/");
    disk.set_label("System");
    vk::Partition *partition = disk.add_partitions();
    partition->set_dev_path("/dev/sda1");
    partition->set_offset(2048);
    partition->set_mount_point("/");
    partition->set_label("System");
    return disk;
}

} // namespace

// ---- steps

KRFakeScanStep KRFakeScanStep::progress(quint64 filesToScan, quint64 filesScanned, bool traverseDone,
                                        const QByteArray &scanningNow)
{
    // Fills in the progress fields alone; delay, pending, threats and errors keep their defaults
    // and can be set on the returned step.
    KRFakeScanStep step;
    step.filesToScan = filesToScan;
    step.filesScanned = filesScanned;
    step.traverseDone = traverseDone;
    step.scanningNow = scanningNow;
    return step;
}

KRFakeScanStep KRFakeScanStep::found(const QList<vk::FileThreat> &threats)
{
    KRFakeScanStep step;
    // Makes runStep leave the task's progress alone, so the notification with these threats
    // repeats the numbers of the last progress step, or has none if there was no such step.
    step.withProgress = false;
    step.threats = threats;
    return step;
}

// ---- state

struct KRFakeFileCheckConnection
{
    // Tasks, held packets and faults remember this number instead of a pointer, so they don't keep
    // a connection alive and must cope with its being gone.
    int id = 0;
    QLocalSocket *socket = nullptr;
    QByteArray buffer;
    // Holds the tags of the subscribe requests in force; the notify methods look here to choose
    // who gets a packet.
    std::set<int> subscriptions; // 3, 10, 20
    std::map<int, quint64> epochs; // by subscription: 3, 10, 20
    // The connection's scan tasks, each as it stands (finished ones kept;
    // an interrupted one leaves).
    std::map<quint32, fc::ScanInfo> tasks;
    // Set by an open request, cleared by a close request or a flow alarm. While it is false, flow
    // data and option changes are ignored.
    bool flowOpen = false;
    std::optional<fc::FlowOptions> flowOptions;
    // In order of arrival, with repeats kept. Emptied when a flow opens, not when it closes, so
    // the paths can still be read afterwards.
    QList<QByteArray> flowPaths;
    std::deque<KRFakeWire::Outgoing> outgoing;
    KRFakeWire::LateRequests<KRFakeFileCheckConnection> late;
    bool held = false; // a delayed packet is on its way
    // Checked before a request is handled and before a packet is queued, since a shared pointer to
    // the connection may outlive its use.
    bool closed = false;
    bool mute = false; // a broken packet went out: nothing may follow it
};

// A scan that has not ended. It enters m_Tasks in startScan and leaves it on finish, interrupt or
// stop, so being in that map is what counts as running.
struct KRFakeFileCheck::Task
{
    quint32 id = 0;
    int connection = 0; // the one that started it
    fc::ScanRequest request;
    // The task's own copy, so later changes to the default script don't touch a scan under way.
    KRFakeScanScript script;
    int next = 0; // the next step; steps.size() is the finish
    // Carried from step to step, so that steps without progress and the finish can repeat the last
    // numbers.
    fc::ScanProgress progress;
    bool hasProgress = false;
};

KRFakeFileCheck::KRFakeFileCheck(QString socketPath)
    : Daemon(std::move(socketPath))
{
}

std::shared_ptr<KRFakeFileCheck> KRFakeFileCheck::create(const QString &socketPath)
{
    return std::shared_ptr<KRFakeFileCheck>(new KRFakeFileCheck(socketPath));
}

KRFakeFileCheck::~KRFakeFileCheck()
{
    // Comes first, so that tasks, held packets and connections are dropped while m_Context still
    // exists.
    stop();
    m_Context.reset();
}

// ---- listening and connections

void KRFakeFileCheck::stop()
{
    // Timers already posted for scan steps are not cancelled here. They compare the generation
    // they captured with this one and do nothing once it has moved on.
    ++m_Generation;
    // Running scans vanish without a finish notification. Threats, quarantine entries, scripts and
    // faults are not cleared here, so they carry over to a later start.
    m_Tasks.clear();
    m_Held.clear();
    m_Wire.stop();
}

void KRFakeFileCheck::closeConnection(int connection)
{
    for (const auto &target : targets(connection))
        m_Wire.drop(target);
}

void KRFakeFileCheck::closeQueued(const std::shared_ptr<Connection> &connection)
{
    // Pushes out what the socket has buffered, as far as it can without blocking, so that packets
    // written before the close have a chance to arrive ahead of it.
    connection->socket->flush();
    m_Wire.drop(connection);
}

void KRFakeFileCheck::receive(const std::shared_ptr<Connection> &connection)
{
    // Shared by payloads that don't parse and by failures that read reports itself. The attempt
    // stays in the records with decoded false, without firing the record signal, and the
    // connection is dropped.
    auto unreadable = [&] {
        KRFakeFileCheckRecord record;
        record.connection = connection->id;
        record.decoded = false;
        m_Records << record;
        m_Wire.drop(connection);
    };
    read(connection, [&](const QByteArray &payload) {
        Request request;
        // The partial parse accepts a message whose required fields are missing. A request without
        // a tag is therefore recorded as a decoded one and left unanswered, instead of ending the
        // connection.
        if (!request.ParsePartialFromArray(payload.constData(), int(payload.size()))) {
            unreadable();
            return;
        }
        KRFakeFileCheckRecord record;
        record.connection = connection->id;
        record.hadToken = request.has_token();
        record.request = request;
        // The record keeps whether a token came, and the passport if a checker gave one, but not
        // the token itself.
        record.request.clear_token();
        // The token is judged as the request comes, for the record.
        const std::optional<vk::ErrorCode> refused = request.has_tag() ? refusal(request, record) : std::nullopt;
        // Recorded before it is handled, so requests that are refused, unlisted or left unanswered
        // show up in the records too.
        m_Records << record;
        m_RecordSignal.fire(record);
        beginAnswer(connection, request.has_tag() ? subscriptionOf(request.tag()) : 0);
        handle(connection, request, refused);
    }, unreadable);
}

// ---- requests

std::optional<vk::ErrorCode> KRFakeFileCheck::refusal(const Request &request, KRFakeFileCheckRecord &record) const
{
    // A token that comes is judged even when none is required: with a checker set, a bad one gives
    // EC_INVALID_TOKEN, and without a checker it is accepted unread. A missing token is refused
    // only if m_TokenRequired is set. The verdict is merely returned here; serve sends the refusal
    // when the request's turn comes.
    if (!isPrivileged(request.tag()))
        return std::nullopt;
    if (request.has_token()) {
        if (!m_TokenChecker)
            return std::nullopt;
        record.passport = m_TokenChecker(QByteArray::fromStdString(request.token()));
        if (!record.passport)
            return vk::EC_INVALID_TOKEN;
        return std::nullopt;
    }
    if (m_TokenRequired)
        return vk::EC_NOT_AUTHORIZED;
    return std::nullopt;
}

// Answers with the response tag that the request would get if it were served, and with the same
// matching field: the task id for an interrupt, the serial for the others. Without that the client
// could not tie the error to its request.
void KRFakeFileCheck::refuse(const std::shared_ptr<Connection> &connection, const Request &request,
                             vk::ErrorCode code)
{
    Reply reply;
    switch (request.tag()) {
    case Request::START_SCAN_REQUEST:
        reply.set_tag(Reply::START_SCAN_RESPONSE);
        reply.set_serial(request.serial());
        break;
    case Request::INTERRUPT_SCAN_REQUEST:
        reply.set_tag(Reply::INTERRUPT_SCAN_RESPONSE);
        reply.set_task_id(request.task_id());
        break;
    case Request::DELETE_QENTRY_REQUEST:
    case Request::RESTORE_QENTRY_REQUEST:
    case Request::CURE_QENTRY_REQUEST:
        reply.set_tag(Reply::QUARANTINE_OP_RESPONSE);
        reply.set_serial(request.serial());
        break;
    // What remains of the privileged tags are the threat requests. Another kind of privileged
    // request needs a case of its own, or it would be refused with a threat response.
    default:
        reply.set_tag(Reply::THREATS_OP_RESPONSE);
        reply.set_serial(request.serial());
        break;
    }
    *reply.mutable_error() = makeError(code);
    enqueue(connection, reply);
}

void KRFakeFileCheck::handle(const std::shared_ptr<Connection> &connection, const Request &request,
                             std::optional<vk::ErrorCode> refused)
{
    if (!request.has_tag() || connection->closed)
        return; // absent or unlisted: nothing to answer
    if (m_Strict && !isListed(request.tag()))
        return; // recorded only
    // The lambda holds copies of the request and of the verdict, so it doesn't depend on the
    // caller's locals at whatever moment it runs.
    serveInTurn(connection, request.tag(), [this, request, refused](const std::shared_ptr<Connection> &connection) {
        serve(connection, request, refused);
    });
}

void KRFakeFileCheck::serve(const std::shared_ptr<Connection> &connection, const Request &request,
                            std::optional<vk::ErrorCode> refused)
{
    // Stands ahead of the switch, so a refused request costs one reply and changes no scan, threat
    // or quarantine entry.
    if (refused) {
        refuse(connection, request, *refused);
        return;
    }
    switch (request.tag()) {
    case Request::START_SCAN_REQUEST:
        startScan(connection, request);
        break;
    case Request::INTERRUPT_SCAN_REQUEST:
        interruptScan(connection, request);
        break;
    case Request::SUBSCRIBE_TO_SCAN_INFO:
    case Request::SUBSCRIBE_TO_THREATS:
    case Request::SUBSCRIBE_TO_QUARANTINE: {
        // Takes effect with the whole list, as it stands then (a copy:
        // the list again, nothing more).
        const int tag = request.tag();
        bringFirst(connection, tag, m_Pace, [this, tag](const std::shared_ptr<Connection> &connection) {
            // The tag is added in the same step that builds the list: a change made before is in
            // the list, and one made after is notified. Splitting the two could lose a change or
            // send it before the list.
            connection->subscriptions.insert(tag);
            enqueue(connection, subscriptionList(connection, tag));
        });
        break;
    }
    case Request::UNSUBSCRIBE_FROM_SCAN_INFO:
    case Request::UNSUBSCRIBE_FROM_THREATS:
        // The set is keyed by the subscribe tag, hence the mapping. These two requests get no
        // reply, unlike the quarantine one below, which is confirmed.
        connection->subscriptions.erase(subscriptionOf(request.tag()));
        endSubscription(connection, subscriptionOf(request.tag()));
        break;
    case Request::QUARANTINE_THREAT_REQUEST:
    case Request::DELETE_THREAT_REQUEST:
    case Request::CURE_THREAT_REQUEST:
    case Request::IGNORE_THREAT_REQUEST:
    case Request::NEUTRALIZE_THREAT_REQUEST:
        threatRequest(connection, request);
        break;
    case Request::UNSUBSCRIBE_FROM_QUARANTINE: {
        connection->subscriptions.erase(Request::SUBSCRIBE_TO_QUARANTINE);
        endSubscription(connection, Request::SUBSCRIBE_TO_QUARANTINE);
        Reply reply;
        reply.set_tag(Reply::QUARANTINE_UNSUBSCRIBED);
        enqueue(connection, reply);
        break;
    }
    case Request::DELETE_QENTRY_REQUEST:
    case Request::RESTORE_QENTRY_REQUEST:
    case Request::CURE_QENTRY_REQUEST:
        quarantineRequest(connection, request);
        break;
    case Request::OPEN_FLOW_REQUEST: {
        // Opening again while a flow is open simply starts over, with new options and an empty
        // path list.
        connection->flowOpen = true;
        connection->flowOptions = request.flow_options();
        connection->flowPaths.clear();
        Reply reply;
        reply.set_tag(Reply::OPEN_FLOW_RESPONSE);
        enqueue(connection, reply);
        break;
    }
    case Request::FLOW_OPTIONS_NOTIFICATION:
        // Options sent without an open flow are dropped silently; being a notification, this has
        // no response to carry an error.
        if (connection->flowOpen)
            connection->flowOptions = request.flow_options();
        break;
    case Request::FLOW_DATA_NOTIFICATION:
        flowData(connection, request);
        break;
    case Request::CLOSE_FLOW_REQUEST: {
        // The options and paths stay readable until the next open.
        connection->flowOpen = false;
        Reply reply;
        reply.set_tag(Reply::CLOSE_FLOW_RESPONSE);
        enqueue(connection, reply);
        break;
    }
    case Request::ENUMERATE_DISKS_REQUEST: {
        // Its disks: the same fixed list each time, nothing changes.
        Reply reply;
        reply.set_tag(Reply::ENUMERATE_DISKS_RESPONSE);
        reply.set_serial(request.serial());
        *reply.add_disks() = systemDisk();
        enqueue(connection, reply);
        break;
    }
    default:
        break; // recorded, not served
    }
}

// The full state behind a subscription, packed as one notification. The scan list covers the tasks
// this connection started, finished ones included, while threats and quarantine are shared. With
// nothing to list, the notification still goes out, empty.
KRFakeFileCheck::Reply KRFakeFileCheck::subscriptionList(const std::shared_ptr<Connection> &connection, int tag) const
{
    switch (tag) {
    case Request::SUBSCRIBE_TO_SCAN_INFO: {
        Reply reply;
        reply.set_tag(Reply::SCAN_INFO_NOTIFICATION);
        for (const auto &[id, info] : connection->tasks)
            *reply.add_info() = info;
        return reply;
    }
    case Request::SUBSCRIBE_TO_THREATS:
        return threatsNotification(threats());
    // Stands for the quarantine subscription; serve passes no tags here but the three subscribe
    // ones.
    default:
        return quarantineNotification(m_Quarantine, {});
    }
}

// Maps a subscribe request and its unsubscribe counterpart to one key, the subscribe tag, under
// which the connection keeps the subscription. Zero means that the request has nothing to do with
// subscriptions.
int KRFakeFileCheck::subscriptionOf(int requestTag)
{
    switch (requestTag) {
    case Request::SUBSCRIBE_TO_SCAN_INFO:
    case Request::UNSUBSCRIBE_FROM_SCAN_INFO:
        return Request::SUBSCRIBE_TO_SCAN_INFO;
    case Request::SUBSCRIBE_TO_THREATS:
    case Request::UNSUBSCRIBE_FROM_THREATS:
        return Request::SUBSCRIBE_TO_THREATS;
    case Request::SUBSCRIBE_TO_QUARANTINE:
    case Request::UNSUBSCRIBE_FROM_QUARANTINE:
        return Request::SUBSCRIBE_TO_QUARANTINE;
    default:
        return 0;
    }
}

// The requests answered in strict mode. It is narrower than what serve can do: unsubscribing from
// scan info or threats and listing disks are served normally but are only recorded when strict is
// on.
bool KRFakeFileCheck::isListed(int requestTag)
{
    switch (requestTag) {
    case Request::START_SCAN_REQUEST:
    case Request::INTERRUPT_SCAN_REQUEST:
    case Request::SUBSCRIBE_TO_SCAN_INFO:
    case Request::SUBSCRIBE_TO_THREATS:
    case Request::QUARANTINE_THREAT_REQUEST:
    case Request::DELETE_THREAT_REQUEST:
    case Request::CURE_THREAT_REQUEST:
    case Request::IGNORE_THREAT_REQUEST:
    case Request::NEUTRALIZE_THREAT_REQUEST:
    case Request::SUBSCRIBE_TO_QUARANTINE:
    case Request::UNSUBSCRIBE_FROM_QUARANTINE:
    case Request::DELETE_QENTRY_REQUEST:
    case Request::RESTORE_QENTRY_REQUEST:
    case Request::CURE_QENTRY_REQUEST:
    case Request::OPEN_FLOW_REQUEST:
    case Request::FLOW_OPTIONS_NOTIFICATION:
    case Request::FLOW_DATA_NOTIFICATION:
    case Request::CLOSE_FLOW_REQUEST:
        return true;
    default:
        return false;
    }
}

// Covers two behaviours at once: requests outside isListed go unanswered, and the base class is
// told to reverse its batches.
void KRFakeFileCheck::setStrict(bool strict)
{
    m_Strict = strict;
    setReversedBatches(strict);
}

// ---- scans

void KRFakeFileCheck::queueScanScript(const KRFakeScanScript &script)
{
    // Each queued script serves one scan, first in, first out, and is taken before the default
    // script is considered.
    m_ScanScripts << script;
}

void KRFakeFileCheck::setDefaultScanScript(const KRFakeScanScript &script)
{
    // Copied for each scan that starts while the queue is empty, so it isn't used up.
    m_DefaultScanScript = script;
}

QList<quint32> KRFakeFileCheck::runningTasks() const
{
    QList<quint32> ids;
    for (const auto &[id, task] : m_Tasks)
        ids << id;
    return ids;
}

// Gives the request as the client sent it, while the scan runs; a finished, interrupted or unknown
// id gives nothing.
std::optional<fc::ScanRequest> KRFakeFileCheck::taskRequest(quint32 taskId) const
{
    const auto it = m_Tasks.find(taskId);
    if (it == m_Tasks.end())
        return std::nullopt;
    return it->second.request;
}

void KRFakeFileCheck::startScan(const std::shared_ptr<Connection> &connection, const Request &request)
{
    KRFakeScanScript script;
    if (!m_ScanScripts.isEmpty()) {
        script = m_ScanScripts.takeFirst();
    } else if (m_DefaultScanScript) {
        script = *m_DefaultScanScript;
    } else {
        // With no script at all, the scan makes one step and finishes. A request with three
        // included paths reports 3 of 3 files scanned.
        const quint64 count = quint64(request.scan_request().included_path_size());
        script.steps << KRFakeScanStep::progress(count, count);
    }

    Reply reply;
    reply.set_tag(Reply::START_SCAN_RESPONSE);
    reply.set_serial(request.serial());
    // A scripted start failure uses up its script but no task id, and leaves no trace of a scan in
    // m_Tasks or on the connection.
    if (script.startError) {
        *reply.mutable_error() = makeError(*script.startError);
        enqueue(connection, reply);
        return;
    }
    Task task;
    task.id = m_NextTaskId++;
    task.connection = connection->id;
    task.request = request.scan_request();
    task.script = script;
    reply.set_task_id(task.id);
    // Copied out because the task is moved into the map on the next line.
    const quint32 id = task.id;
    m_Tasks.emplace(id, std::move(task));
    fc::ScanInfo queued; // until its first step
    queued.set_task_id(id);
    queued.set_state(fc::SCAN_STATE_PENDING);
    // Puts the scan in the connection's own list at once, so a subscription made before the first
    // step already shows it. keepTaskInfo updates only ids it finds there.
    connection->tasks[id] = queued;
    // The response is queued before the first step is scheduled, so the client learns the task id
    // ahead of that scan's notifications, unless a fault interferes.
    enqueue(connection, reply);
    scheduleNext(id);
}

// Posts one timer for the task's next step; runStep calls back here, which makes the chain. Manual
// scripts get no timer and move through advanceScan or finishScan.
void KRFakeFileCheck::scheduleNext(quint32 taskId)
{
    const auto it = m_Tasks.find(taskId);
    if (it == m_Tasks.end() || it->second.script.manual)
        return;
    const Task &task = it->second;
    // Once the steps run out, the finish has its own delay. With two steps, next values 0 and 1
    // use the steps' delays and 2 uses finishDelay.
    const double delay =
        task.next < task.script.steps.size() ? task.script.steps.at(task.next).delay : task.script.finishDelay;
    const quint64 generation = m_Generation;
    // Remembers which step the timer was meant for. If advanceScan runs step 1 first, next becomes
    // 2 and a new timer is posted; the old one then finds 2 instead of 1 and does nothing, so no
    // step runs early.
    const int step = task.next;
    KRScheduler::current().post(delay, KR::whileAlive(this, [generation, taskId, step](const auto &self) {
        if (self->m_Generation != generation)
            return;
        // Looked up afresh, since the task may have finished or been interrupted while the timer
        // waited.
        const auto it = self->m_Tasks.find(taskId);
        if (it != self->m_Tasks.end() && it->second.next == step)
            self->runStep(taskId);
    }));
}

// Runs the next step now, whether the script is manual or timed. Called after the last step, it
// finishes the scan with the script's final status.
bool KRFakeFileCheck::advanceScan(quint32 taskId)
{
    if (m_Tasks.find(taskId) == m_Tasks.end())
        return false;
    runStep(taskId);
    return true;
}

// Ends the scan at once with the given status, skipping the steps that are left and ignoring the
// script's own final status.
bool KRFakeFileCheck::finishScan(quint32 taskId, vk::ErrorCode status)
{
    if (m_Tasks.find(taskId) == m_Tasks.end())
        return false;
    finishTask(taskId, status);
    return true;
}

// Turns one script step into scan info, keeps that for the owner, notifies it, and then announces
// and treats the threats it brought. Running past the last step finishes the task.
void KRFakeFileCheck::runStep(quint32 taskId)
{
    auto it = m_Tasks.find(taskId);
    if (it == m_Tasks.end())
        return;
    Task &task = it->second;
    if (task.next >= task.script.steps.size()) {
        finishTask(taskId, task.script.finalStatus);
        return;
    }
    // next moves on before anything is sent, so scheduleNext below looks at the following step.
    // The step is copied out of the script.
    const KRFakeScanStep step = task.script.steps.at(task.next++);
    fc::ScanInfo info;
    info.set_task_id(taskId);
    info.set_state(step.pending ? fc::SCAN_STATE_PENDING : fc::SCAN_STATE_RUNNING);
    if (step.withProgress) {
        task.progress.set_traverse_done(step.traverseDone);
        task.progress.set_files_to_scan(step.filesToScan);
        task.progress.set_files_scanned(step.filesScanned);
        // An empty name removes the field, so the name from an earlier step doesn't linger.
        if (step.scanningNow.isEmpty())
            task.progress.clear_scanning_now();
        else
            task.progress.set_scanning_now(step.scanningNow.toStdString());
        task.hasProgress = true;
    }
    if (task.hasProgress)
        *info.mutable_progress() = task.progress;
    for (const vk::ScanReport &report : step.errors)
        *info.add_error() = report;
    QList<quint32> found;
    QList<vk::FileThreat> kept;
    for (vk::FileThreat threat : step.threats) {
        // The script's threats are stamped with the scan they now belong to; the origin falls back
        // to APP_MAC_GUI when the request names none.
        threat.set_task_id(taskId);
        threat.set_origin(task.request.has_origin() ? task.request.origin() : vk::APP_MAC_GUI);
        threat.set_origin_pid(qint32(task.request.origin_pid()));
        // keepThreat may assign the id, so the copies below are read back from m_Threats instead
        // of taken from the local threat.
        const quint32 id = keepThreat(threat);
        found << id;
        kept << m_Threats.at(id);
        *info.add_threat() = m_Threats.at(id);
    }
    // Copied before the notifications go out. From there on the task itself is not touched, and
    // scheduleNext looks it up again, so it may disappear meanwhile.
    const fc::ScanRequest request = task.request;
    keepTaskInfo(task.connection, info);
    notifyScanInfo(info);
    if (!kept.isEmpty())
        notifyThreats(kept);
    // Comes after the threats were announced, so subscribers see them as found first and then
    // again with the actions in their history.
    applyAutomaticActions(request, found);
    scheduleNext(taskId);
}

// The one way to a finished state, by script or by finishScan. The last known progress goes out
// again with the stop time and final status.
void KRFakeFileCheck::finishTask(quint32 taskId, vk::ErrorCode status)
{
    auto it = m_Tasks.find(taskId);
    if (it == m_Tasks.end())
        return;
    fc::ScanInfo info;
    info.set_task_id(taskId);
    info.set_state(fc::SCAN_STATE_FINISHED);
    if (it->second.hasProgress)
        *info.mutable_progress() = it->second.progress;
    info.mutable_result()->set_stop_time(now());
    info.mutable_result()->set_final_status(status);
    // Read before the erase, which destroys the task.
    const int owner = it->second.connection;
    // Removed before the notification is sent, so runningTasks no longer lists the scan by then,
    // and a timer still waiting for it finds nothing.
    m_Tasks.erase(it);
    keepTaskInfo(owner, info);
    notifyScanInfo(info);
}

void KRFakeFileCheck::keepTaskInfo(int connection, const fc::ScanInfo &info)
{
    const auto owner = connectionById(connection);
    // The client has gone; the scan itself goes on and other subscribers still hear of it.
    if (!owner)
        return;
    const auto kept = owner->tasks.find(info.task_id());
    if (kept == owner->tasks.end())
        return; // interrupted
    // The errors and threats found so far stay with it.
    fc::ScanInfo whole = info;
    // State and progress come from the newest info, but errors and threats are collected again,
    // the kept ones first. If one threat is kept and a step brings two, three are stored here
    // while the notification carries just the two new ones.
    whole.clear_error();
    whole.clear_threat();
    for (const fc::ScanInfo *source : std::initializer_list<const fc::ScanInfo *>{&kept->second, &info}) {
        for (const vk::ScanReport &error : source->error())
            *whole.add_error() = error;
        for (const vk::FileThreat &threat : source->threat())
            *whole.add_threat() = threat;
    }
    kept->second = whole;
}

// Sends this one piece of news to each connection subscribed to scan info, not just to the one
// that started the scan.
void KRFakeFileCheck::notifyScanInfo(const fc::ScanInfo &info)
{
    Reply reply;
    reply.set_tag(Reply::SCAN_INFO_NOTIFICATION);
    *reply.add_info() = info;
    const auto connections = m_Wire.connections(); // a fault may close one meanwhile
    for (const auto &connection : connections) {
        if (connection->subscriptions.count(Request::SUBSCRIBE_TO_SCAN_INFO))
            enqueue(connection, reply);
    }
}

void KRFakeFileCheck::interruptScan(const std::shared_ptr<Connection> &connection, const Request &request)
{
    Reply reply;
    reply.set_tag(Reply::INTERRUPT_SCAN_RESPONSE);
    reply.set_task_id(request.task_id());
    // A scripted error leaves the scan running. Otherwise the erase both ends it and tells whether
    // it was there, so a finished or unknown id gives EC_RECORD_NOT_FOUND. An interrupted scan
    // sends no finished state, and its waiting timer finds no task.
    if (m_InterruptError)
        *reply.mutable_error() = makeError(*m_InterruptError);
    else if (m_Tasks.erase(request.task_id()) == 0)
        *reply.mutable_error() = makeError(vk::EC_RECORD_NOT_FOUND);
    else
        connection->tasks.erase(request.task_id()); // nothing more of it
    enqueue(connection, reply);
}

// ---- threats

vk::FileThreat KRFakeFileCheck::makeThreat(const QString &path, const QString &name, vk::VirusType type)
{
    vk::FileThreat threat;
    // Zero asks keepThreat to assign an id when the threat is stored.
    threat.set_threat_id(0);
    threat.set_detection_time(now());
    vk::ScanReport *report = threat.mutable_report();
    report->set_object(path.toStdString());
    vk::Virus *virus = report->add_virus();
    virus->set_type(type);
    virus->set_name(name.toStdString());
    threat.mutable_stat()->set_dev(1);
    // Derived from the path, so threats made for the same path share an inode number without any
    // file being there.
    threat.mutable_stat()->set_ino(qHash(path));
    threat.set_origin(vk::APP_FILE_CHECK);
    threat.set_origin_pid(0);
    return threat;
}

// Stores a threat without notifying anyone, so callers can gather several into one notification.
// An id of zero gets the next free one; a given id is kept and overwrites the threat already
// stored under it.
quint32 KRFakeFileCheck::keepThreat(vk::FileThreat threat)
{
    if (threat.threat_id() == 0) {
        // Steps over ids that were given explicitly. If the counter is at 5 and 5 and 6 are taken,
        // the threat gets 7 and the counter goes to 8.
        while (m_Threats.count(m_NextThreatId))
            ++m_NextThreatId;
        threat.set_threat_id(m_NextThreatId++);
    }
    if (!threat.has_detection_time())
        threat.set_detection_time(now());
    const quint32 id = threat.threat_id();
    m_Threats[id] = threat;
    return id;
}

quint32 KRFakeFileCheck::addThreat(vk::FileThreat threat)
{
    const quint32 id = keepThreat(std::move(threat));
    // Reads the stored copy, because the argument was moved away and the stored one has its id and
    // time filled in.
    notifyThreats({m_Threats.at(id)});
    return id;
}

QList<vk::FileThreat> KRFakeFileCheck::threats() const
{
    QList<vk::FileThreat> list;
    for (const auto &[id, threat] : m_Threats)
        list << threat;
    return list;
}

std::optional<vk::FileThreat> KRFakeFileCheck::threat(quint32 threatId) const
{
    const auto it = m_Threats.find(threatId);
    if (it == m_Threats.end())
        return std::nullopt;
    return it->second;
}

void KRFakeFileCheck::setActionResult(int requestTag, vk::ErrorCode code, quint32 threatId)
{
    // A threat id of zero sets the result for threats that have none of their own. Setting the
    // same pair again replaces the earlier result.
    m_ActionResults.insert({requestTag, threatId}, code);
}

void KRFakeFileCheck::setQuarantineActionResult(int requestTag, vk::ErrorCode code, const QString &entryId)
{
    m_QuarantineResults.insert({requestTag, entryId}, code);
}

void KRFakeFileCheck::clearActionResults()
{
    m_ActionResults.clear();
    m_QuarantineResults.clear();
}

// The result for this very threat wins over the one set for id zero, and with neither the action
// succeeds. If deletes are set to fail for id 0 and to succeed for id 7, deleting threat 7 works
// and deleting threat 8 fails.
vk::ErrorCode KRFakeFileCheck::scriptedResult(int requestTag, quint32 threatId) const
{
    if (auto it = m_ActionResults.constFind({requestTag, threatId}); it != m_ActionResults.constEnd())
        return *it;
    return m_ActionResults.value({requestTag, 0}, vk::EC_OK);
}

// The same order of lookup as for threats, with the entry id in place of the threat id.
vk::ErrorCode KRFakeFileCheck::scriptedQuarantineResult(int requestTag, const QString &entryId) const
{
    if (auto it = m_QuarantineResults.constFind({requestTag, entryId}); it != m_QuarantineResults.constEnd())
        return *it;
    return m_QuarantineResults.value({requestTag, QString()}, vk::EC_OK);
}

// Carries out one action in memory. Notifying is left to the caller, which finds a copy of the
// threat in changed whether the action succeeded or failed. Cured, deleted and quarantined threats
// stay in m_Threats with the action in their history; an ignored one is removed.
vk::ErrorCode KRFakeFileCheck::applyThreatAction(quint32 threatId, vk::FileAction action,
                                                 QList<vk::FileThreat> &changed)
{
    auto it = m_Threats.find(threatId);
    if (it == m_Threats.end())
        return vk::EC_RECORD_NOT_FOUND;
    vk::FileThreat &threat = it->second;
    // The result is looked up by the matching request tag, so results scripted for requests apply
    // to a scan's automatic actions too.
    const vk::ErrorCode code = scriptedResult(requestTagOf(action), threatId);
    // Failed attempts are written to the history as well, with their error code.
    vk::FileOperation *operation = threat.add_history();
    operation->set_action(action);
    operation->set_action_time(now());
    operation->set_result(code);
    if (code == vk::EC_OK && action == vk::FILE_ACTION_CURE) {
        *operation->mutable_cure_report() = threat.report();
        operation->mutable_cure_report()->set_cured(true);
    }
    // Copied after the history is complete and before the ignore branch erases the threat, so the
    // last notification of an ignored threat still has its content.
    changed << threat;
    if (code != vk::EC_OK)
        return code;
    if (action == vk::FILE_ACTION_QUARANTINE) {
        vk::QEntry entry;
        entry.set_restore_path(threat.report().object());
        entry.set_creation_time(now());
        *entry.mutable_report() = threat.report();
        *entry.mutable_stat() = threat.stat();
        entry.set_detection_time(threat.detection_time());
        entry.set_origin(threat.origin());
        // Notifies the quarantine subscribers right away, so they hear of the entry before the
        // threat's own change is announced.
        addQuarantineEntry(entry);
    } else if (action == vk::FILE_ACTION_IGNORE) {
        // Notified once as ignored, then forgotten.
        m_Threats.erase(it);
    }
    return code;
}

void KRFakeFileCheck::applyAutomaticActions(const fc::ScanRequest &request, const QList<quint32> &threatIds)
{
    if (!request.has_actions() || threatIds.isEmpty())
        return;
    QList<vk::FileThreat> changed;
    for (const quint32 id : threatIds) {
        const auto it = m_Threats.find(id);
        // The id may be gone already, for example when a step names the same id twice and the
        // first pass ignored that threat.
        if (it == m_Threats.end())
            continue;
        const vk::FileAction action = actionFor(request.actions(), it->second.report());
        // Actions without a request, such as report, leave the threat alone.
        if (!requestTagOf(action))
            continue;
        const vk::ErrorCode code = applyThreatAction(id, action, changed);
        const vk::FileAction incurable = request.actions().on_incurable();
        // The second action applies after a failed cure alone. With cure scripted to fail and
        // on_incurable set to quarantine, changed gets two copies of the threat, the first with
        // the failed cure and the second with both operations.
        if (action == vk::FILE_ACTION_CURE && code != vk::EC_OK && requestTagOf(incurable))
            applyThreatAction(id, incurable, changed);
    }
    notifyThreats(changed);
}

void KRFakeFileCheck::threatRequest(const std::shared_ptr<Connection> &connection, const Request &request)
{
    // Stays in force when a neutralize request names an unknown threat; the check below then
    // answers with EC_RECORD_NOT_FOUND.
    vk::FileAction action = vk::FILE_ACTION_REPORT;
    switch (request.tag()) {
    case Request::QUARANTINE_THREAT_REQUEST:
        action = vk::FILE_ACTION_QUARANTINE;
        break;
    case Request::DELETE_THREAT_REQUEST:
        action = vk::FILE_ACTION_DELETE;
        break;
    case Request::CURE_THREAT_REQUEST:
        action = vk::FILE_ACTION_CURE;
        break;
    case Request::IGNORE_THREAT_REQUEST:
        action = vk::FILE_ACTION_IGNORE;
        break;
    default: // neutralize: the action the request's set gives the threat
        if (const auto it = m_Threats.find(request.threat_id()); it != m_Threats.end())
            action = actionFor(request.actions(), it->second.report());
        break;
    }
    QList<vk::FileThreat> changed;
    vk::ErrorCode code = vk::EC_OK;
    // If the threat exists but the chosen action has no request tag, neither branch runs and the
    // client gets success with nothing changed and nothing notified.
    if (m_Threats.find(request.threat_id()) == m_Threats.end())
        code = vk::EC_RECORD_NOT_FOUND;
    else if (requestTagOf(action))
        code = applyThreatAction(request.threat_id(), action, changed);

    Reply reply;
    reply.set_tag(Reply::THREATS_OP_RESPONSE);
    reply.set_serial(request.serial());
    if (code != vk::EC_OK)
        *reply.mutable_error() = makeError(code);
    // The answer is queued before the threat notification, so the requesting client sees its
    // result first and the changed threat after it.
    enqueue(connection, reply);
    notifyThreats(changed);
}

void KRFakeFileCheck::notifyThreats(const QList<vk::FileThreat> &threats)
{
    // Callers pass their list without checking it, so an operation that changed nothing sends no
    // empty notification.
    if (threats.isEmpty())
        return;
    const Reply reply = threatsNotification(threats);
    const auto connections = m_Wire.connections(); // a fault may close one meanwhile
    for (const auto &connection : connections) {
        if (connection->subscriptions.count(Request::SUBSCRIBE_TO_THREATS))
            enqueue(connection, reply);
    }
}

KRFakeFileCheck::Reply KRFakeFileCheck::threatsNotification(const QList<vk::FileThreat> &threats) const
{
    Reply reply;
    reply.set_tag(Reply::THREATS_NOTIFICATION);
    for (const vk::FileThreat &threat : threats)
        *reply.add_threats() = threat;
    return reply;
}

// ---- quarantine

vk::QEntry KRFakeFileCheck::makeQuarantineEntry(const QString &path, const QString &name, vk::VirusType type)
{
    // Leaves the entry id and chunk unset; addQuarantineEntry fills them in.
    vk::QEntry entry;
    entry.set_restore_path(path.toStdString());
    entry.set_creation_time(now());
    vk::ScanReport *report = entry.mutable_report();
    report->set_object(path.toStdString());
    vk::Virus *virus = report->add_virus();
    virus->set_type(type);
    virus->set_name(name.toStdString());
    entry.mutable_stat()->set_dev(1);
    entry.mutable_stat()->set_ino(qHash(path));
    entry.set_detection_time(now());
    entry.set_origin(vk::APP_FILE_CHECK);
    return entry;
}

// Stores an entry and notifies it. A missing entry id comes from a counter, so a counter at 3
// gives entry-3, and a missing chunk becomes m_Chunk. The id used is returned.
QString KRFakeFileCheck::addQuarantineEntry(vk::QEntry entry)
{
    if (!entry.has_entry_id() || entry.entry_id().empty())
        entry.set_entry_id(QStringLiteral("entry-%1").arg(m_NextEntryId++).toStdString());
    if (!entry.has_chunk_id())
        entry.set_chunk_id(m_Chunk.toStdString());
    const QString id = QString::fromStdString(entry.entry_id());
    // Searched after the ids are filled in, since they are the key. An entry with the same pair is
    // replaced in its place, so adding it again makes no duplicate.
    auto it = std::find_if(m_Quarantine.begin(), m_Quarantine.end(), [&](const vk::QEntry &kept) {
        return sameEntry(kept, entry.chunk_id(), entry.entry_id());
    });
    if (it != m_Quarantine.end())
        *it = entry;
    else
        m_Quarantine << entry;
    notifyQuarantine({entry}, {});
    return id;
}

QList<vk::QEntry> KRFakeFileCheck::quarantineEntries() const
{
    return m_Quarantine;
}

void KRFakeFileCheck::removeQuarantineChunk(const QByteArray &chunk)
{
    const std::string id = chunk.toStdString();
    m_Quarantine.removeIf([&](const vk::QEntry &entry) { return entry.chunk_id() == id; });
    // Carries the chunk id alone, not the entries that went with it, and is sent even if no entry
    // was in that chunk.
    notifyQuarantine({}, {chunk});
}

void KRFakeFileCheck::quarantineRequest(const std::shared_ptr<Connection> &connection, const Request &request)
{
    auto it = std::find_if(m_Quarantine.begin(), m_Quarantine.end(), [&](const vk::QEntry &entry) {
        return sameEntry(entry, request.chunk_id(), request.entry_id());
    });
    Reply reply;
    reply.set_tag(Reply::QUARANTINE_OP_RESPONSE);
    reply.set_serial(request.serial());
    // An unknown entry is answered with an error alone; nothing changed, so subscribers hear
    // nothing.
    if (it == m_Quarantine.end()) {
        *reply.mutable_error() = makeError(vk::EC_RECORD_NOT_FOUND);
        enqueue(connection, reply);
        return;
    }
    // Cure is what remains once delete and restore are ruled out; serve passes no other tags here.
    vk::QEntryAction action = vk::QENTRY_ACTION_CURE;
    if (request.tag() == Request::DELETE_QENTRY_REQUEST)
        action = vk::QENTRY_ACTION_DELETE;
    else if (request.tag() == Request::RESTORE_QENTRY_REQUEST)
        action = vk::QENTRY_ACTION_RESTORE;
    const vk::ErrorCode code = scriptedQuarantineResult(request.tag(), QString::fromStdString(request.entry_id()));
    vk::QEntryOperation *operation = it->add_history();
    operation->set_action(action);
    operation->set_action_time(now());
    operation->set_result(code);
    // Without a path in the request, the entry's own restore path is recorded. This happens for a
    // failed restore as well.
    if (action == vk::QENTRY_ACTION_RESTORE)
        operation->set_restore_path(request.has_restore_path() ? request.restore_path() : it->restore_path());
    if (action == vk::QENTRY_ACTION_CURE && code == vk::EC_OK) {
        *operation->mutable_rescan_report() = it->report();
        operation->mutable_rescan_report()->set_cured(true);
    }
    // The copy holds the new operation and survives the erase below, which invalidates the
    // iterator. A failed action leaves the entry in place, with the failure in its history.
    const vk::QEntry entry = *it;
    // A handled entry leaves the quarantine once notified.
    if (code == vk::EC_OK)
        m_Quarantine.erase(it);
    else
        *reply.mutable_error() = makeError(code);
    enqueue(connection, reply);
    notifyQuarantine({entry}, {});
}

// One packet can carry changed entries, removed chunks or both; it is built once and queued for
// each subscriber.
void KRFakeFileCheck::notifyQuarantine(const QList<vk::QEntry> &entries, const QList<QByteArray> &removedChunks)
{
    const Reply reply = quarantineNotification(entries, removedChunks);
    const auto connections = m_Wire.connections(); // a fault may close one meanwhile
    for (const auto &connection : connections) {
        if (connection->subscriptions.count(Request::SUBSCRIBE_TO_QUARANTINE))
            enqueue(connection, reply);
    }
}

KRFakeFileCheck::Reply KRFakeFileCheck::quarantineNotification(const QList<vk::QEntry> &entries,
                                                               const QList<QByteArray> &removedChunks) const
{
    Reply reply;
    reply.set_tag(Reply::QUARANTINE_NOTIFICATION);
    for (const vk::QEntry &entry : entries)
        *reply.add_entries() = entry;
    for (const QByteArray &chunk : removedChunks)
        reply.add_removed_chunks(chunk.toStdString());
    return reply;
}

// ---- flows

void KRFakeFileCheck::setFlowThreat(const QByteArray &path, const vk::FileThreat &threat)
{
    // One threat per path; setting it again replaces the earlier one. It is reported when a client
    // sends exactly these bytes as a path in its flow.
    m_FlowThreats.insert(path, threat);
}

bool KRFakeFileCheck::isFlowOpen(int connection) const
{
    const auto target = connectionById(connection);
    // A connection that no longer exists counts as having no open flow.
    return target && target->flowOpen;
}

QList<QByteArray> KRFakeFileCheck::flowPaths(int connection) const
{
    const auto target = connectionById(connection);
    return target ? target->flowPaths : QList<QByteArray>();
}

std::optional<fc::FlowOptions> KRFakeFileCheck::flowOptions(int connection) const
{
    const auto target = connectionById(connection);
    return target ? target->flowOptions : std::nullopt;
}

void KRFakeFileCheck::flowData(const std::shared_ptr<Connection> &connection, const Request &request)
{
    if (!connection->flowOpen)
        return;
    QList<vk::FileThreat> found;
    for (const std::string &path : request.flow_path()) {
        const QByteArray bytes = QByteArray::fromStdString(path);
        connection->flowPaths << bytes;
        // A threat set with id zero gets a new id for each hit, so sending the path twice makes
        // two threats. With a fixed id the second hit overwrites the first.
        if (auto it = m_FlowThreats.constFind(bytes); it != m_FlowThreats.constEnd())
            found << m_Threats.at(keepThreat(*it));
    }
    notifyThreats(found);
}

void KRFakeFileCheck::sendFlowAlarm(vk::ErrorCode code, int connection)
{
    for (const auto &target : targets(connection)) {
        if (!target->flowOpen)
            continue;
        // An alarm ends the flow: data the client sends afterwards is ignored until it opens a new
        // one. Connections without an open flow get no alarm.
        target->flowOpen = false;
        Reply reply;
        reply.set_tag(Reply::FLOW_ALARM);
        *reply.mutable_error() = makeError(code);
        enqueue(target, reply);
    }
}

// ---- sending

void KRFakeFileCheck::addFault(const KRFakeFileCheckFault &fault)
{
    // Starts with both counters at zero. Faults are tried in the order they were added, which
    // matters when several fit the same packet.
    m_Faults.push_back({fault, 0, 0});
}

void KRFakeFileCheck::clearFaults()
{
    m_Faults.clear();
}

void KRFakeFileCheck::releaseHeld(bool reversed)
{
    // The list is emptied before anything is sent. Packets held as A, B, C go out as C, B, A when
    // reversed.
    QList<HeldPacket> held = std::exchange(m_Held, {});
    if (reversed)
        std::reverse(held.begin(), held.end());
    for (const HeldPacket &packet : held) {
        // Packets of a connection that has gone are dropped. The rest go straight to the outgoing
        // queue, past the faults, so a Hold still in force doesn't catch them again.
        if (auto connection = connectionById(packet.connection))
            enqueueOutgoing(connection, {packet.bytes});
    }
}

// Hands over the message along with its bytes, because the faults that touch the tag have to
// serialize it anew.
void KRFakeFileCheck::enqueue(const std::shared_ptr<Connection> &connection, const Reply &reply)
{
    enqueuePayload(connection, serialized(reply), reply.has_tag() ? int(reply.tag()) : 0, &reply);
}

void KRFakeFileCheck::enqueuePayload(const std::shared_ptr<Connection> &connection, QByteArray payload, int tag,
                                     const Reply *reply)
{
    // After a deliberately broken packet the client can no longer tell where the next one starts,
    // so anything queued later is discarded.
    if (connection->closed || connection->mute)
        return;
    if (!KRFakeWire::fitsInPacket(payload.size())) {
        // Refused, as the file checker's own transport refuses it; a list
        // the client subscribed to is answered with the reason instead, so
        // that the client can tell that it will not come.
        const QString text = KRFakeWire::refusalText(
            QString::fromStdString(Reply::ServerMessageTag_Name(Reply::ServerMessageTag(tag))), payload.size());
        KR_LOG_ERROR(QStringLiteral("KRFakeFileCheck: connection %1: %2").arg(connection->id).arg(text));
        if (tag == Reply::THREATS_NOTIFICATION || tag == Reply::QUARANTINE_NOTIFICATION) {
            Reply refusal;
            refusal.set_tag(Reply::ServerMessageTag(tag));
            refusal.mutable_error()->set_code(vk::EC_BAD_MESSAGE_SIZE);
            refusal.mutable_error()->set_what(text.toStdString());
            // The refusal has the tag of the list it replaces and passes through the faults like
            // other replies.
            enqueue(connection, refusal);
        }
        // Leaves before the fault loop, so a packet refused for its size doesn't count towards a
        // fault's skip or count.
        return;
    }
    for (FaultState &state : m_Faults) {
        const KRFakeFileCheckFault &fault = state.fault;
        // Zero for the tag or the connection matches whatever comes.
        if ((fault.tag && fault.tag != tag) || (fault.connection && fault.connection != connection->id))
            continue;
        // A negative count means no limit. A used-up fault is passed over, so a later one in the
        // list can still take the packet.
        if (fault.count >= 0 && state.applied >= fault.count)
            continue;
        // Counts matching packets. With skip 2 and count 1 the first two pass while seen goes from
        // 0 to 2, the third is hit, and later ones pass because applied has reached 1.
        if (state.seen++ < fault.skip)
            continue;
        ++state.applied;
        switch (fault.kind) {
        case KRFakeFileCheckFault::Delay:
            enqueueOutgoing(connection, {packet(payload), fault.delay});
            return;
        case KRFakeFileCheckFault::Hold:
            // Stays outside the connection's queue until releaseHeld, so packets sent later
            // overtake it.
            m_Held << HeldPacket{connection->id, packet(payload)};
            return;
        case KRFakeFileCheckFault::Drop:
            return;
        case KRFakeFileCheckFault::Close:
            // The close is queued like a packet, so it takes effect after what was queued before
            // it; the reply itself is lost.
            enqueueOutgoing(connection, {QByteArray(), 0, true});
            return;
        case KRFakeFileCheckFault::Garbage:
            // The replacement is still framed properly at the end, so the client reads a whole
            // packet and fails on its content.
            payload = KRFakeWire::garbage();
            break;
        case KRFakeFileCheckFault::Oversize:
            // A header with no body behind it, announcing the fault's length or, if that is zero,
            // kOversizeLength.
            enqueueOutgoing(connection, {KRFakeWire::lengthHeader(fault.length ? fault.length : kOversizeLength), 0,
                                         false, true});
            return;
        case KRFakeFileCheckFault::Truncated:
            // The header promises the full size but half the body follows: for 101 bytes it says
            // 101 and 50 come. Later packets would be taken for the missing half, hence the flag
            // that ends the sending.
            enqueueOutgoing(connection, {KRFakeWire::lengthHeader(quint32(payload.size())) +
                                             payload.left(payload.size() / 2),
                                         0, false, true});
            return;
        case KRFakeFileCheckFault::UnknownTag:
        case KRFakeFileCheckFault::MissingTag:
            if (reply) {
                Reply copy = *reply;
                copy.clear_tag();
                payload = serialized(copy);
                if (fault.kind == KRFakeFileCheckFault::UnknownTag)
                    payload.prepend(KRFakeWire::varintField(Reply::kTagFieldNumber, quint64(fault.unknownTag)));
            }
            break;
        case KRFakeFileCheckFault::ZeroLength:
            payload.clear();
            break;
        }
        // At most one fault acts on a packet. Those that only rewrote the payload come here and
        // are then framed and sent like a normal one.
        break;
    }
    enqueueOutgoing(connection, {packet(payload)});
}

// Instantiates the base class's code here, where the connection struct is complete and the methods
// it calls on this class are known.
template class KRFakeWire::Daemon<KRFakeFileCheck, KRFakeFileCheckConnection, KRFakeFileCheckRecord, fc::ServerMessage>;
