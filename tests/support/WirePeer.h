// A peer of a daemon that speaks the wire by hand: it sends messages (or
// raw bytes) in packets, and keeps every packet it receives, read as In,
// and every byte. Connected once made, when the daemon listens.
//
//   KRTest::WirePeer<vk::Configd2PublicMessage> client(configd->socketPath());
//   ASSERT_TRUE(client.isConnected());
//   client.send(request);
//   ASSERT_TRUE(KRTest::waitFor([&] { return client.received.size() == 1; }));
//
// Main thread; header only.
#pragma once

#include "tools/fakes/KRFakeWire.h"

#include <QList>
#include <QLocalSocket>

#include <google/protobuf/message_lite.h>

namespace KRTest {

template <class In>
class WirePeer
{
public:
    explicit WirePeer(const QString &path)
    {
        QObject::connect(&m_Socket, &QLocalSocket::readyRead, &m_Socket, [this] { read(); });
        m_Socket.connectToServer(path);
        m_Socket.waitForConnected(5000);
    }
    bool isConnected() const { return m_Socket.state() == QLocalSocket::ConnectedState; }
    void write(const QByteArray &bytes)
    {
        m_Socket.write(bytes);
        m_Socket.flush();
    }
    void send(const google::protobuf::MessageLite &message)
    {
        write(KRFakeWire::packet(KRFakeWire::serialized(message)));
    }

    // The tags received, in order.
    QList<int> tags() const
    {
        QList<int> found;
        for (const In &message : received)
            found << int(message.tag());
        return found;
    }
    // The first message received with the tag, or null.
    const In *first(int tag) const
    {
        for (const In &message : received)
            if (int(message.tag()) == tag)
                return &message;
        return nullptr;
    }

    QList<In> received;
    QByteArray raw; // every byte received

private:
    void read()
    {
        const QByteArray bytes = m_Socket.readAll();
        raw += bytes;
        m_Buffer += bytes;
        QByteArray payload;
        while (KRFakeWire::takePacket(m_Buffer, &payload) == KRFakeWire::Frame::Packet) {
            In message;
            message.ParsePartialFromArray(payload.constData(), int(payload.size()));
            received << message;
        }
    }

    QLocalSocket m_Socket;
    QByteArray m_Buffer;
};

} // namespace KRTest
