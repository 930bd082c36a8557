// KRFakeWire: what the fake daemons share of their side of the wire. They
// frame packets with this code of their own (a 4-byte little-endian length,
// then the envelope), never with KR/io, so that the client's transport is
// tested against an independent peer.
//
//   connection->buffer += socket->readAll();
//   QByteArray payload;
//   while (KRFakeWire::takePacket(connection->buffer, &payload) == KRFakeWire::Frame::Packet)
//       ... decode payload ...
//
// Plain functions; no state of their own.
#pragma once

#include "base/KRSignal.h"
#include "base/KRWhileAlive.h"
#include "base/KRScheduler.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QLocalServer>
#include <QLocalSocket>
#include <QtGlobal>

#include <QString>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <utility>
#include <vector>

class QObject;

namespace google::protobuf {
class MessageLite;
}

namespace KRFakeWire {

// The receiver's packet limit: a length field of this or more is refused.
constexpr quint32 kOversizeLength = (quint32(1) << 24) - 4;
// A packet, its 4-byte length included, stays below this size.
constexpr quint64 kPacketLimit = quint64(1) << 24;

// Whether a payload of size bytes fits in a packet a receiver accepts. A
// sender refuses the rest, and logs refusalText.
bool fitsInPacket(qsizetype size);
// "<what> of <size> bytes not sent: over the packet limit (...)"; what is
// "message" when empty.
QString refusalText(const QString &what, qsizetype size);

// The 4-byte little-endian length field.
QByteArray lengthHeader(quint32 length);
// The payload behind its length.
QByteArray packet(const QByteArray &payload);
// Field 0 with wire type 7: no envelope decodes from this.
QByteArray garbage();
// The key and value of a varint field, as a peer writes them.
QByteArray varintField(int number, quint64 value);
// The message's bytes; missing required fields are no error.
QByteArray serialized(const google::protobuf::MessageLite &message);

enum class Frame {
    Incomplete, // the buffer holds no whole packet yet
    Packet,     // the first packet's payload was taken from the buffer
    Oversize,   // the length field is over the limit; the buffer is left as it is
};
// Takes the first packet at the head of buffer.
Frame takePacket(QByteArray &buffer, QByteArray *payload);

// A server listening on path (a stale socket file is replaced), accessible
// to this user only, owned by parent; null when it cannot listen.
QLocalServer *listen(const QString &path, QObject *parent);
// Closes the server (none: nothing to close) and removes the socket file, as
// an exiting daemon would; the server is deleted on a later turn.
void stopListening(QLocalServer *server, const QString &path);
// Cuts the connection at once, with nothing more delivered from it; the
// socket is deleted on a later turn.
void discard(QLocalSocket *socket);
// Bytes that reached socket and are not read yet: those the system holds
// for it and those in its own buffer.
qint64 unreadBytes(QLocalSocket *socket);

// A fake's connections: Connection has `int id` and `QLocalSocket *socket`.
template <class Connection>
using Connections = std::vector<std::shared_ptr<Connection>>;

// Takes every pending connection of server, numbered from nextId on; receive
// runs when bytes arrive (and at once for bytes already there), gone when
// the peer disconnects. Both get the connection while it lives.
template <class Connection, class Receive, class Gone>
void acceptAll(QLocalServer *server, Connections<Connection> &connections, int &nextId, Receive receive, Gone gone)
{
    while (QLocalSocket *socket = server ? server->nextPendingConnection() : nullptr) {
        auto connection = std::make_shared<Connection>();
        connection->id = nextId++;
        connection->socket = socket;
        QObject::connect(socket, &QLocalSocket::readyRead, socket,
                         KR::whileAlive(connection, [receive](const auto &live) { receive(live); }));
        QObject::connect(socket, &QLocalSocket::disconnected, socket,
                         KR::whileAlive(connection, [gone](const auto &live) { gone(live); }));
        connections.push_back(connection);
        if (socket->bytesAvailable() > 0)
            receive(connection);
    }
}

template <class Connection>
std::shared_ptr<Connection> connectionById(const Connections<Connection> &connections, int id)
{
    for (const auto &connection : connections) {
        if (connection->id == id)
            return connection;
    }
    return nullptr;
}

template <class Connection>
QList<int> connectionIds(const Connections<Connection> &connections)
{
    QList<int> ids;
    for (const auto &connection : connections)
        ids.append(connection->id);
    return ids;
}

// The listening side a fake daemon shares with the others: the server,
// its connections (numbered from 1) and how a connection ends. Connection
// has `int id`, `QLocalSocket *socket`, `bool closed` and `outgoing` (a
// container of packets not sent yet).
template <class Connection>
class Server
{
public:
    // Listens on path (a stale socket file is replaced) under parent;
    // receive(connection) runs when a connection's bytes arrive. A peer that
    // leaves is dropped.
    template <class Receive>
    bool start(const QString &path, QObject *parent, Receive receive)
    {
        if (m_Server)
            return true;
        auto *server = listen(path, parent);
        if (!server)
            return false;
        m_Path = path;
        m_Server = server;
        QObject::connect(server, &QLocalServer::newConnection, server, [this, receive] {
            acceptAll(m_Server, m_Connections, m_NextId, receive,
                      [this](const std::shared_ptr<Connection> &connection) { drop(connection); });
        });
        return true;
    }

    // Cuts every connection at once and stops listening, as an exiting
    // daemon would.
    void stop()
    {
        for (const auto &connection : std::exchange(m_Connections, {}))
            end(connection);
        stopListening(std::exchange(m_Server, nullptr), m_Path);
    }

    bool isRunning() const { return m_Server && m_Server->isListening(); }

    // Whether every byte the peers sent so far has been read and every whole
    // packet among them taken (for tests that check that nothing was sent;
    // Connection also has `QByteArray buffer`, what is read and not taken).
    bool hasReadEverything() const
    {
        if (m_Server && m_Server->hasPendingConnections())
            return false;
        for (const auto &connection : m_Connections) {
            if (!connection->closed && (!connection->buffer.isEmpty() || unreadBytes(connection->socket) > 0))
                return false;
        }
        return true;
    }

    // Forgets the connection and cuts it at once: nothing more is read from
    // it or sent to it. Nothing when it is gone already.
    void drop(const std::shared_ptr<Connection> &connection)
    {
        if (std::erase(m_Connections, connection) > 0)
            end(connection);
    }

    const Connections<Connection> &connections() const { return m_Connections; }
    std::shared_ptr<Connection> connectionById(int id) const { return KRFakeWire::connectionById(m_Connections, id); }
    QList<int> connectionIds() const { return KRFakeWire::connectionIds(m_Connections); }

private:
    static void end(const std::shared_ptr<Connection> &connection)
    {
        connection->closed = true;
        connection->outgoing.clear();
        discard(connection->socket);
    }

    QString m_Path;
    QLocalServer *m_Server = nullptr;
    Connections<Connection> m_Connections;
    int m_NextId = 1;
};

// The requests of one connection put off by the delay for every request,
// oldest first, each as the call that serves it.
template <class Connection>
struct LateRequests
{
    std::deque<std::function<void(const std::shared_ptr<Connection> &)>> waiting;
    double due = 0; // when the last of them is served (KRScheduler's time)
};

// One packet on its way to a peer, as a fake daemon queues it.
struct Outgoing
{
    QByteArray bytes;
    double delay = 0;  // it and what follows wait this long (through KRScheduler)
    bool close = false; // the connection ends in its place
    bool last = false;  // nothing may follow it on the wire
};

// What the fake daemons share: the socket they listen on, their connections
// and the loops that read and write them. Self is the daemon (made with
// create(), so that it hands out weak references to itself); it has
// `void receive(const std::shared_ptr<Connection> &)`, called when bytes
// arrive, `void stop()` and `void closeQueued(const std::shared_ptr<Connection> &)`,
// how a queued close ends a connection, and `enqueue(connection, message)`
// and `enqueuePayload(connection, payload, tag, message)`, which apply its
// faults. Connection has, beyond what Server asks for, `bool held` (a
// delayed packet is waiting), `bool mute` (a last packet went out),
// `std::set<int> subscriptions`, `Late late` (the requests put off by
// the delay for every request) and `std::map<int, quint64> epochs` (per
// subscription family, bumped when one ends); its `outgoing` is a
// std::deque<Outgoing>.
// Record is what the daemon keeps of each packet received (`int connection`,
// `bool decoded`, `request`); Message what it sends. Connection is the
// daemon's own: the members that need it whole are defined in
// KRFakeWireDaemon.h, which the daemon's source includes to instantiate the
// class (`template class KRFakeWire::Daemon<...>;`).
template <class Self, class Connection, class Record, class Message>
class Daemon : public std::enable_shared_from_this<Self>
{
public:
    using Late = LateRequests<Connection>;

    Daemon(const Daemon &) = delete;
    Daemon &operator=(const Daemon &) = delete;

    // Listens on the socket (replacing a stale file); false when it cannot.
    bool start();
    // stop(), then start().
    bool restart();
    bool isRunning() const { return m_Wire.isRunning(); }
    const QString &socketPath() const { return m_SocketPath; }

    // Connections.
    QList<int> connectionIds() const;
    int connectionCount() const { return int(m_Wire.connections().size()); }
    // Whether every byte the clients sent so far has been read and handled:
    // tests wait for it before they check that nothing was sent.
    bool hasReadEverything() const;
    // Whether the connection subscribed by the tag (each daemon says which).
    bool isSubscribed(int connection, int tag) const;

    // Sending as is: an envelope, a payload in a packet, or raw bytes, to one
    // connection (0: every connection). Faults apply to the first two.
    void send(const Message &message, int connection = 0);
    void sendPacket(const QByteArray &payload, int connection = 0);
    void sendRaw(const QByteArray &bytes, int connection = 0);

    // Answer delays, as a slow daemon's (through KRScheduler). A request of a
    // tag with a delay of its own is acted upon (answered, and its effects
    // made) only that long after it came, and holds up nothing else. With a
    // delay for every request, each other request is acted upon that long
    // after it came and never before the ones that came before it on its
    // connection, so that the answers keep their order; what the daemon
    // sends of its own does not wait. 0: at once again (those put off still
    // come, and a request behind them waits its turn).
    void setAnswerDelay(int requestTag, double seconds)
    {
        if (seconds > 0)
            m_AnswerDelays.insert(requestTag, seconds);
        else
            m_AnswerDelays.remove(requestTag);
    }
    double answerDelay(int requestTag) const { return m_AnswerDelays.value(requestTag, 0.0); }
    const QHash<int, double> &answerDelays() const { return m_AnswerDelays; }
    void setAnswerDelayForAll(double seconds) { m_AnswerDelayForAll = seconds > 0 ? seconds : 0; }
    double answerDelayForAll() const { return m_AnswerDelayForAll; }

    // Pace: the first notification a subscription brings (its whole list)
    // comes this many seconds after the subscription, which only then takes
    // effect; later requests are answered at once meanwhile. 0: at once.
    void setPace(double seconds) { m_Pace = seconds > 0 ? seconds : 0; }
    double pace() const { return m_Pace; }

    // Reversed batches: the answers to the requests read in one go (one
    // batch of packets) are sent in reverse order of their requests; what
    // one request brings keeps its own order, and so do the answers to a
    // subscription and its end (Self's batchFamily()).
    void setReversedBatches(bool reversed) { m_ReversedBatches = reversed; }
    bool reversedBatches() const { return m_ReversedBatches; }

    // Records of what was received, in order.
    const QList<Record> &records() const { return m_Records; }
    // Those of the request tag, of one connection (0: of every one).
    QList<Record> records(int requestTag, int connection = 0) const
    {
        QList<Record> found;
        for (const Record &record : m_Records) {
            if (record.decoded && record.request.has_tag() && int(record.request.tag()) == requestTag &&
                (connection == 0 || record.connection == connection))
                found.append(record);
        }
        return found;
    }
    void clearRecords() { m_Records.clear(); }
    // Fired with each record as the request comes, before the daemon acts on
    // it (at once or, with an answer delay, later).
    KRSignal<Record> &recordSignal() { return m_RecordSignal; }

protected:
    // A call on one connection, made now or later.
    using Serve = std::function<void(const std::shared_ptr<Connection> &)>;

    explicit Daemon(QString socketPath)
        : m_Context(std::make_unique<QObject>()), m_SocketPath(std::move(socketPath))
    {
    }
    // Self's destructor stops it and then resets m_Context (the server and
    // the sockets whose deletion was pending), while Self still stands.
    ~Daemon() = default;

    std::shared_ptr<Connection> connectionById(int id) const { return m_Wire.connectionById(id); }
    // The connection of the id, or every one (0).
    Connections<Connection> targets(int id) const
    {
        Connections<Connection> found;
        for (const auto &connection : m_Wire.connections()) {
            if (id == 0 || connection->id == id)
                found.push_back(connection);
        }
        return found;
    }

    // Takes in what arrived and hands each whole packet's payload to
    // packet(payload) while the connection is open; a length over the limit
    // goes to oversize() and ends the reading.
    // With reversed batches, packet() calls beginAnswer() before it acts
    // on a request.
    template <class Packet, class Oversize>
    void read(const std::shared_ptr<Connection> &connection, Packet packet, Oversize oversize)
    {
        if (connection->closed)
            return;
        connection->buffer += connection->socket->readAll();
        if (m_ReversedBatches && !m_Batch)
            m_Batch = connection;
        struct BatchEnd
        {
            Daemon *daemon;
            std::shared_ptr<Connection> connection;
            ~BatchEnd()
            {
                if (daemon->m_Batch == connection)
                    daemon->sendBatch();
            }
        } end{this, connection};
        QByteArray payload;
        while (!connection->closed) {
            switch (takePacket(connection->buffer, &payload)) {
            case Frame::Incomplete:
                return;
            case Frame::Oversize:
                oversize();
                return;
            case Frame::Packet:
                packet(payload);
                break;
            }
        }
    }

    // What follows, up to the next call, answers one request of the batch
    // being read; family (0: none) names a subscription whose answers keep
    // their order. Nothing outside a batch.
    void beginAnswer(const std::shared_ptr<Connection> &connection, int family)
    {
        if (m_Batch == connection)
            m_BatchGroups.push_back({family, {}});
    }

    // Runs bring(connection), what a subscription of that family brings
    // first, now or the pace later: then only while the connection is open
    // and no end of the subscription came (endSubscription()) meanwhile.
    void bringFirst(const std::shared_ptr<Connection> &connection, int family, double delay, Serve bring)
    {
        if (delay <= 0) {
            bring(connection);
            return;
        }
        const quint64 epoch = connection->epochs[family];
        KRScheduler::current().post(delay, KR::whileAlive(connection, KR::whileAlive(&self(),
            [family, epoch, bring = std::move(bring)](const auto &, const auto &connection) {
            if (!connection->closed && connection->epochs[family] == epoch)
                bring(connection);
        })));
    }
    // A subscription of the family ended: what it was to bring first does
    // not come.
    static void endSubscription(const std::shared_ptr<Connection> &connection, int family)
    {
        ++connection->epochs[family];
    }

    // Runs serve(connection) now, or later as the answer delays say (while
    // the connection stays open).
    void serveInTurn(const std::shared_ptr<Connection> &connection, int requestTag, Serve serve)
    {
        if (const double own = answerDelay(requestTag); own > 0) {
            KRScheduler::current().post(own, KR::whileAlive(connection, KR::whileAlive(&self(),
                [serve = std::move(serve)](const auto &, const auto &connection) {
                if (!connection->closed)
                    serve(connection);
            })));
            return;
        }
        Late &late = connection->late;
        if (m_AnswerDelayForAll <= 0 && late.waiting.empty()) {
            serve(connection);
            return;
        }
        const double now = KRScheduler::current().now();
        late.due = std::max(now + m_AnswerDelayForAll, late.due);
        late.waiting.push_back(std::move(serve));
        // Each timer serves the oldest request waiting: they stay in order
        // even when timers of the same moment run in another.
        KRScheduler::current().post(late.due - now, KR::whileAlive(connection, KR::whileAlive(&self(),
            [](const auto &, const auto &connection) {
            Late &late = connection->late;
            if (late.waiting.empty())
                return;
            const auto next = std::move(late.waiting.front());
            late.waiting.pop_front();
            if (!connection->closed)
                next(connection);
        })));
    }

    // Queues a packet and writes what may go now.
    void enqueueOutgoing(const std::shared_ptr<Connection> &connection, Outgoing outgoing)
    {
        if (m_Batch == connection) {
            if (m_BatchGroups.empty())
                m_BatchGroups.push_back({0, {}});
            m_BatchGroups.back().packets.push_back(std::move(outgoing));
            return;
        }
        connection->outgoing.push_back(std::move(outgoing));
        flush(connection);
    }
    // Writes the queued packets in order: a delay holds the queue, a close
    // ends the connection (Self's closeQueued()), and after a last packet
    // nothing more is written.
    void flush(const std::shared_ptr<Connection> &connection)
    {
        while (!connection->closed && !connection->held && !connection->outgoing.empty()) {
            Outgoing &front = connection->outgoing.front();
            if (front.delay > 0) {
                connection->held = true;
                const double delay = std::exchange(front.delay, 0);
                KRScheduler::current().post(delay, KR::whileAlive(connection,
                    KR::whileAlive(&self(), [](const auto &self, const auto &connection) {
                    connection->held = false;
                    self->flush(connection);
                })));
                return;
            }
            const Outgoing out = std::move(front);
            connection->outgoing.pop_front();
            if (out.close) {
                self().closeQueued(connection);
                return;
            }
            if (connection->mute)
                continue;
            connection->socket->write(out.bytes);
            if (out.last)
                connection->mute = true;
        }
    }

    // Queues the batch's answers, the requests' groups in reverse order; the
    // groups of one family keep their order in the places the family takes.
    void sendBatch()
    {
        const std::shared_ptr<Connection> connection = std::exchange(m_Batch, nullptr);
        std::vector<BatchGroup> groups = std::exchange(m_BatchGroups, {});
        std::vector<BatchGroup *> order;
        for (auto it = groups.rbegin(); it != groups.rend(); ++it)
            order.push_back(&*it);
        std::set<int> families;
        for (const BatchGroup &group : groups) {
            if (group.family == 0 || !families.insert(group.family).second)
                continue;
            // The family's groups, in the order they came, into its places.
            std::vector<BatchGroup *> places;
            for (BatchGroup *place : order) {
                if (place->family == group.family)
                    places.push_back(place);
            }
            for (BatchGroup *&place : order) {
                if (place->family == group.family) {
                    place = places.back();
                    places.pop_back();
                }
            }
        }
        if (connection->closed)
            return;
        for (BatchGroup *group : order) {
            for (Outgoing &out : group->packets)
                connection->outgoing.push_back(std::move(out));
        }
        flush(connection);
    }

    Server<Connection> m_Wire;
    std::unique_ptr<QObject> m_Context; // parent of the server, whose children are the sockets
    QList<Record> m_Records;
    KRSignal<Record> m_RecordSignal;
    QHash<int, double> m_AnswerDelays; // request tag -> seconds
    double m_AnswerDelayForAll = 0;
    double m_Pace = 0;

private:
    struct BatchGroup
    {
        int family = 0;
        std::vector<Outgoing> packets;
    };
    bool m_ReversedBatches = false;
    std::shared_ptr<Connection> m_Batch; // the connection whose batch is being read
    std::vector<BatchGroup> m_BatchGroups;

    Self &self() { return static_cast<Self &>(*this); }
    const Self &self() const { return static_cast<const Self &>(*this); }

    const QString m_SocketPath;
};

} // namespace KRFakeWire
