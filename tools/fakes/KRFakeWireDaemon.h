// The members of KRFakeWire::Daemon that need the daemon's Connection whole.
// Only a fake daemon's source includes this, where its Connection is
// defined, and instantiates the class there:
//
//   #include "tools/fakes/KRFakeWireDaemon.h"
//   template class KRFakeWire::Daemon<KRFakeConfigD, KRFakeConfigDConnection, KRFakeConfigDRecord, ...>;
#pragma once

#include "tools/fakes/KRFakeWire.h"

namespace KRFakeWire {

template <class Self, class Connection, class Record, class Message>
bool Daemon<Self, Connection, Record, Message>::start()
{
    // The callback holds a bare this, so the daemon must outlive any call the wire can still make
    // to it. Going through self() picks the receive that Self sees, so each daemon handles its
    // connections in its own way.
    return m_Wire.start(m_SocketPath, m_Context.get(),
                        [this](const std::shared_ptr<Connection> &connection) { self().receive(connection); });
}

template <class Self, class Connection, class Record, class Message>
bool Daemon<Self, Connection, Record, Message>::restart()
{
    // Stopping through self() lets a stop declared in Self run in place of the base one. The start
    // that follows reuses m_SocketPath and the same context, and its result is the only one
    // reported.
    self().stop();
    return start();
}

template <class Self, class Connection, class Record, class Message>
QList<int> Daemon<Self, Connection, Record, Message>::connectionIds() const
{
    return m_Wire.connectionIds();
}

template <class Self, class Connection, class Record, class Message>
bool Daemon<Self, Connection, Record, Message>::hasReadEverything() const
{
    return m_Wire.hasReadEverything();
}

template <class Self, class Connection, class Record, class Message>
bool Daemon<Self, Connection, Record, Message>::isSubscribed(int connection, int tag) const
{
    // An id that matches no connection gives a null result, which reads as not subscribed. The tag
    // is counted in that connection's own subscriptions, so the answer for one connection says
    // nothing about another.
    const auto found = connectionById(connection);
    return found && found->subscriptions.count(tag) > 0;
}

template <class Self, class Connection, class Record, class Message>
void Daemon<Self, Connection, Record, Message>::send(const Message &message, int connection)
{
    // The message is enqueued once per target through self(), so Self decides how it is turned
    // into output. With no targets nothing is sent, and the caller is not told.
    for (const auto &target : targets(connection))
        self().enqueue(target, message);
}

template <class Self, class Connection, class Record, class Message>
void Daemon<Self, Connection, Record, Message>::sendPacket(const QByteArray &payload, int connection)
{
    for (const auto &target : targets(connection))
        self().enqueuePayload(target, payload, 0, nullptr);
}

template <class Self, class Connection, class Record, class Message>
void Daemon<Self, Connection, Record, Message>::sendRaw(const QByteArray &bytes, int connection)
{
    // Unlike send and sendPacket, this calls enqueueOutgoing without self(), passing over Self's
    // enqueue and enqueuePayload.
    for (const auto &target : targets(connection))
        enqueueOutgoing(target, {bytes});
}

} // namespace KRFakeWire
