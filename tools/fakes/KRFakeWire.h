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

#include "base/KRWhileAlive.h"

#include <QByteArray>
#include <QList>
#include <QLocalServer>
#include <QLocalSocket>
#include <QtGlobal>

#include <QString>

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

} // namespace KRFakeWire
