/*
 * Builds and splits length-prefixed packets and opens, cuts and measures the local sockets that
 * carry them. Received bytes pile up in a caller's buffer, from which takePacket() is called
 * repeatedly until it stops returning Packet; the length limit is the same one fitsInPacket()
 * applies before sending.
 */
#include "tools/fakes/KRFakeWire.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QString>
#include <QtEndian>

#include <google/protobuf/message_lite.h>

#include <string>

#include <sys/ioctl.h>

namespace KRFakeWire {

QByteArray lengthHeader(quint32 length)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToLittleEndian<quint32>(length, bytes.data());
    return bytes;
}

QByteArray packet(const QByteArray &payload)
{
    return lengthHeader(quint32(payload.size())) + payload;
}

bool fitsInPacket(qsizetype size)
{
    // A negative size turns into a huge unsigned number and so does not fit.
    return quint64(size) < kOversizeLength;
}

QString refusalText(const QString &what, qsizetype size)
{
    return QStringLiteral("%1 of %2 bytes not sent: over the packet limit (a 4-byte length and the payload must stay "
                          "below %3 bytes)")
        .arg(what.isEmpty() ? QStringLiteral("message") : what)
        .arg(size)
        .arg(kPacketLimit);
}

QByteArray garbage()
{
    return QByteArrayLiteral("\x07\xff\xfe not an envelope");
}

QByteArray varintField(int number, quint64 value)
{
    QByteArray raw;
    // The low three bits stay 0, the varint wire type. Field 1 with value 300 gives 08 AC 02.
    quint64 key = quint64(number) << 3;
    for (quint64 *v : {&key, &value}) {
        // Runs at least once, so a value of 0 still writes its one byte.
        do {
            const unsigned char byte = *v & 0x7f;
            *v >>= 7;
            raw.append(char(*v ? byte | 0x80 : byte));
        } while (*v);
    }
    return raw;
}

QByteArray serialized(const google::protobuf::MessageLite &message)
{
    std::string bytes;
    message.SerializePartialToString(&bytes);
    return QByteArray::fromStdString(bytes);
}

Frame takePacket(QByteArray &buffer, QByteArray *payload)
{
    if (buffer.size() < 4)
        return Frame::Incomplete;
    const quint32 length = qFromLittleEndian<quint32>(buffer.constData());
    // Checked before waiting for the body, so an oversize header is reported as soon as its four
    // bytes are in.
    if (length >= kOversizeLength)
        return Frame::Oversize;
    if (buffer.size() < qsizetype(length) + 4)
        return Frame::Incomplete;
    *payload = buffer.mid(4, length);
    buffer.remove(0, qsizetype(length) + 4);
    return Frame::Packet;
}

QLocalServer *listen(const QString &path, QObject *parent)
{
    QLocalServer::removeServer(path);
    auto *server = new QLocalServer(parent);
    // Takes effect only when set before listen().
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        delete server;
        return nullptr;
    }
    return server;
}

void stopListening(QLocalServer *server, const QString &path)
{
    if (server) {
        QObject::disconnect(server, nullptr, nullptr, nullptr);
        server->close();
        server->deleteLater();
    }
    QLocalServer::removeServer(path);
}

void discard(QLocalSocket *socket)
{
    // Disconnected first, since abort() can emit disconnected and would run the handler that drops
    // this connection.
    QObject::disconnect(socket, nullptr, nullptr, nullptr);
    socket->abort();
    // Deferred because the call may come from one of the socket's own signals.
    socket->deleteLater();
}

qint64 unreadBytes(QLocalSocket *socket)
{
    qint64 unread = socket->bytesAvailable();
    int pending = 0;
    const qintptr descriptor = socket->socketDescriptor();
    if (descriptor >= 0 && ::ioctl(int(descriptor), FIONREAD, &pending) == 0)
        unread += pending;
    return unread;
}

} // namespace KRFakeWire
