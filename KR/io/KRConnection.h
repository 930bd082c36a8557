// KRConnection: the read and the write stream of one socket.
// KRConnectionPair: two connections over the ends of one socket pair.
//
//   KRErrorOpt error;
//   auto connection = KRConnection::connectionToLocalSocketAtPath(path, &error);
//   if (!connection) ... // log error and try again later
//   auto reader = KRPacketReader::create(connection->rstream());
//
// Connecting never blocks: a socket that is missing or refuses gives no
// connection (and the error); a failure after that reaches the first read or
// write. A connection is returned only with both halves open. The socket
// closes when both halves are closed. Create, use and close on one thread.
#pragma once

#include "base/KRError.h"
#include "KR/io/KRStream.h"

#include <QString>
#include <array>
#include <memory>

class KRFileHandle;
class KRSocketSignature;
class QUrl;

class KRConnection
{
public:
    // A local stream socket at path; null for a null path, a path longer
    // than 103 bytes, or a socket that cannot be reached.
    static std::shared_ptr<KRConnection> connectionToLocalSocketAtPath(const QString &path, KRErrorOpt *error = nullptr);
    static std::shared_ptr<KRConnection> connectionToLocalSocketAtURL(const QUrl &url, KRErrorOpt *error = nullptr);
    static std::shared_ptr<KRConnection> connectionToPeerWithSocketSignature(const KRSocketSignature &signature,
                                                                             KRErrorOpt *error = nullptr);

    // initWithSocketSignature: opens a socket of the signature and connects it.
    static std::shared_ptr<KRConnection> create(const KRSocketSignature &signature, KRErrorOpt *error = nullptr);
    // initWithFileHandle: both halves over the handle's descriptor, which the
    // streams keep open and never close themselves.
    static std::shared_ptr<KRConnection> create(const std::shared_ptr<KRFileHandle> &handle);
    // initWithRStream:wstream: the two given streams.
    KRConnection(std::shared_ptr<KRRStream> rstream, std::shared_ptr<KRWStream> wstream);

    const std::shared_ptr<KRRStream> &rstream() const { return m_RStream; }
    const std::shared_ptr<KRWStream> &wstream() const { return m_WStream; }

    // Closes the read half, then the write half.
    void close();

private:
    std::shared_ptr<KRRStream> m_RStream;
    std::shared_ptr<KRWStream> m_WStream;
};

class KRConnectionPair
{
public:
    // A new pair, or null when the socket pair or a connection cannot be made.
    static std::shared_ptr<KRConnectionPair> pair(KRErrorOpt *error = nullptr);

    // Each closes its descriptor when released.
    const std::array<std::shared_ptr<KRFileHandle>, 2> &handles() const { return m_Handles; }
    // Connection i runs over handle i.
    const std::array<std::shared_ptr<KRConnection>, 2> &connections() const { return m_Connections; }

    KRConnectionPair(std::array<std::shared_ptr<KRFileHandle>, 2> handles,
                     std::array<std::shared_ptr<KRConnection>, 2> connections);

private:
    std::array<std::shared_ptr<KRFileHandle>, 2> m_Handles;
    std::array<std::shared_ptr<KRConnection>, 2> m_Connections;
};
