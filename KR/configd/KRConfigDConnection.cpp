/*
 * Runs one client channel on a local socket, as a chain of single receives: each successful one
 * signals the subscribers, lets the subclass dispatch the envelope and asks for the next. A read
 * error leaves the chain through fail(), which asks for nothing more. Sending and receiving both
 * use m_ProtoIPC, which is null until open() has succeeded, so neither may come earlier.
 */
#include "KR/configd/KRConfigDConnection.h"

#include "base/KRLog.h"
#include "base/KRWhileAlive.h"
#include "KR/io/KRConnection.h"
#include "KR/io/KRPacket.h"
#include "KR/io/KRProtoIPC.h"
#include "KR/vk/KRVKSchema.h"

const KRConfigDExtensionsRegistry &KRConfigDConnection::extensionsRegistry()
{
    return KRConfigDExtensionsRegistry::shared();
}

KRConfigDConnection::KRConfigDConnection(const char *className, unsigned failureLogLevel)
    : m_ClassName(className), m_FailureLogLevel(failureLogLevel)
{
}

KRConfigDConnection::~KRConfigDConnection()
{
    KR_LOG_DEBUG(QStringLiteral("%1: deallocated").arg(logUUID()));
}

QString KRConfigDConnection::logUUID() const
{
    return KRLogUUID(m_ClassName, this);
}

bool KRConfigDConnection::open(const QString &path)
{
    KR_LOG_DEBUG(QStringLiteral("%1: allocated %2").arg(logUUID(), path));
    const auto connection = KRConnection::connectionToLocalSocketAtPath(path);
    if (!connection) {
        KR_LOG_DEBUG(QStringLiteral("%1: cannot connect to %2").arg(logUUID(), path));
        return false;
    }
    // The reader is kept beside m_ProtoIPC because startReceiving() reads the first raw packet
    // from it directly.
    m_Reader = KRPacketReader::create(connection->rstream());
    m_SocketPath = path;
    m_ProtoIPC = KRProtoIPC::create(m_Reader, KRPacketWriter::create(connection->wstream()));
    return m_ProtoIPC != nullptr;
}

void KRConfigDConnection::setHandlers(std::map<int, std::shared_ptr<KRConfigDMessageHandler>> handlers)
{
    m_Handlers = std::move(handlers);
}

bool KRConfigDConnection::isOpen() const
{
    return m_ProtoIPC && m_ProtoIPC->isOpen();
}

void KRConfigDConnection::close()
{
    const auto self = weak_from_this().lock(); // a close subscriber may drop the last owner
    m_CloseSignal.fire();
    if (m_ProtoIPC)
        m_ProtoIPC->close();
}

KRSignal<>::SlotPtr KRConfigDConnection::waitForClosed(std::function<void()> block)
{
    auto slot = m_CloseSignal.subscribe(std::move(block));
    // isOpen() is false after a close and also before a successful open(), so a subscriber in
    // either state is fired by itself, on a later turn and not from inside this call.
    if (!isOpen())
        slot->fireAsync(nullptr);
    return slot;
}

std::shared_ptr<KRConfigDMessageHandler> KRConfigDConnection::objectAtIndexedSubscript(int tag) const
{
    const auto found = m_Handlers.find(tag);
    return found == m_Handlers.end() ? nullptr : found->second;
}

void KRConfigDConnection::startReceiving()
{
    if (!m_DropsFirstPacket) {
        _asyncReceive();
        return;
    }
    // The first packet is read whole and dropped without decoding: whatever
    // it holds, only a failure to read it counts.
    m_Reader->asyncRead(std::make_shared<QByteArray>(),
                        KR::whileAlive(this, [](const auto &self, const std::shared_ptr<QByteArray> &packet, const KRErrorOpt &error) {
                            // An error that comes with packet bytes is passed over and the normal
                            // receiving starts; only an error with an empty packet fails the
                            // channel.
                            if (error && packet->isEmpty())
                                self->fail(*error);
                            else
                                self->_asyncReceive();
                        }));
}

void KRConfigDConnection::send(const google::protobuf::MessageLite &message)
{
    m_ProtoIPC->asyncSend(message);
    if (m_IsFirstSend) {
        std::lock_guard<std::mutex> lock(m_FirstSendLock);
        if (m_IsFirstSend) {
            m_IsFirstSend = false;
            m_ProtoIPC->asyncSend(message);
        }
    }
}

void KRConfigDConnection::receive(std::shared_ptr<google::protobuf::MessageLite> envelope)
{
    m_ProtoIPC->asyncReceive(std::move(envelope), KR::whileAlive(this, [](const auto &self, const KRErrorOpt &error) {
        if (error) {
            self->fail(*error);
            return;
        }
        // The next receive is asked for last, because it may fill the same envelope that
        // _recived() is still reading.
        self->m_ReceivedSignal.fire();
        self->_recived();
        self->_asyncReceive();
    }));
}

void KRConfigDConnection::logDroppedUntagged(const google::protobuf::Message &envelope, int tagFieldNumber) const
{
    // A proto2 parser puts an enum value the schema does not list among the unknown fields, so the
    // envelope's own tag accessor could not show the number to log.
    const auto tag = KR::receivedEnumValue(envelope, tagFieldNumber);
    KR_LOG_WARNING(QStringLiteral("%1: dropped a message %2")
                       .arg(logUUID(), tag ? QStringLiteral("with unknown tag %1").arg(*tag)
                                           : QStringLiteral("without a tag")));
}

void KRConfigDConnection::fail(const KRError &error)
{
    // The loop over m_Handlers below still needs this object after close() has run its
    // subscribers.
    const auto self = weak_from_this().lock();
    KR_LOG(m_FailureLogLevel, QStringLiteral("%1: ipc pipe closed (%2)").arg(logUUID(), error.description()));
    // Stored before close(), so that a close subscriber can already read the cause through
    // error(); the handlers are told last, when the transport is closed.
    m_Error = error;
    close();
    for (const auto &[tag, handler] : m_Handlers)
        handler->flowError(error);
}
