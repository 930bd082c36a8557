#include "KR/io/KRProtoIPC.h"

#include "KR/core/KRLog.h"
#include "KR/io/KRIOPerform.h"
#include "KR/io/KRPacket.h"

#include <google/protobuf/message_lite.h>

#include <climits>

KRProtoIPC::KRProtoIPC(std::shared_ptr<KRRStream> rstream, std::shared_ptr<KRWStream> wstream)
    : m_RStream(std::move(rstream)), m_WStream(std::move(wstream))
{
}

std::shared_ptr<KRProtoIPC> KRProtoIPC::create(std::shared_ptr<KRRStream> rstream, std::shared_ptr<KRWStream> wstream)
{
    if (!rstream || !wstream)
        return nullptr;
    return std::make_shared<KRProtoIPC>(std::move(rstream), std::move(wstream));
}

void KRProtoIPC::asyncSend(const google::protobuf::MessageLite &message, KRCompletion completion)
{
    const size_t size = message.ByteSizeLong();
    if (size + KRPacketHeaderSize >= KRPacketSizeLimit) {
        reportSendFailure(qsizetype(std::min<size_t>(size, LLONG_MAX)), KRIOError(KRIOErrorMessageTooLong),
                          std::move(completion));
        return;
    }
    QByteArray data(qsizetype(size), Qt::Uninitialized);
    if (!message.SerializePartialToArray(data.data(), int(size))) {
        reportSendFailure(qsizetype(size), KRIOError(KRIOErrorBadMessage), std::move(completion));
        return;
    }
    m_Queue.push_back({std::move(data), std::move(completion)});
    sendNext();
}

void KRProtoIPC::reportSendFailure(qsizetype size, const KRError &error, KRCompletion completion)
{
    KR_LOG_ERROR(QStringLiteral("%1: message of %2 bytes not sent: %3")
                     .arg(KRLogUUID("KRProtoIPC", this))
                     .arg(size)
                     .arg(error.description()));
    if (!completion)
        return;
    KRIOPerformLater([weak = weak_from_this(), error, completion = std::move(completion)] {
        if (weak.lock())
            completion(error);
    });
}

void KRProtoIPC::sendNext()
{
    if (m_WStream->isBusy() || m_Queue.empty())
        return;
    Entry entry = std::move(m_Queue.front());
    m_Queue.pop_front();
    m_WStream->asyncWrite(std::move(entry.data), [weak = weak_from_this(), completion = std::move(entry.completion)](
                                                     const QByteArray &data, const KRErrorOpt &error) {
        const auto self = weak.lock();
        if (!self)
            return;
        if (error) {
            KR_LOG_ERROR(QStringLiteral("%1: message of %2 bytes not sent: %3")
                             .arg(KRLogUUID("KRProtoIPC", self.get()))
                             .arg(data.size())
                             .arg(error->description()));
        }
        if (completion)
            completion(error);
        self->sendNext();
    });
}

void KRProtoIPC::asyncReceive(std::shared_ptr<google::protobuf::MessageLite> message, KRCompletion completion)
{
    Q_ASSERT_X(message, "KRProtoIPC::asyncReceive", "no message to fill");
    message->Clear();
    if (!completion)
        completion = [](const KRErrorOpt &) {};
    // The payload buffer is reused from receive to receive; a receive issued
    // while another is pending (a misuse the reader answers with busy) gets
    // its own.
    if (m_PacketInUse || !m_Packet || m_Packet->capacity() > KRPacketKeptCapacity)
        m_Packet = std::make_shared<QByteArray>();
    else
        m_Packet->resize(0);
    m_PacketInUse = true;
    m_RStream->asyncRead(m_Packet, [weak = weak_from_this(), message = std::move(message),
                                    completion = std::move(completion)](
                                       const std::shared_ptr<QByteArray> &packet, const KRErrorOpt &error) {
        const auto self = weak.lock();
        if (!self)
            return;
        if (packet == self->m_Packet)
            self->m_PacketInUse = false;
        KRErrorOpt result = error;
        if (!packet->isEmpty()) {
            result.reset();
            if (!message->ParsePartialFromArray(packet->constData(), int(packet->size()))) {
                KR_LOG_DEBUG(QStringLiteral("%1: Internal exception while parsing message data: %2")
                                 .arg(QStringLiteral("KRProtoIPC"),
                                      QStringLiteral("%1 bytes do not decode as %2")
                                          .arg(packet->size())
                                          .arg(QString::fromStdString(message->GetTypeName()))));
                result = KRIOError(KRIOErrorBadMessage);
            }
        }
        completion(result);
    });
}

void KRProtoIPC::close()
{
    m_RStream->close();
    m_WStream->close();
    if (m_Packet && !m_PacketInUse)
        m_Packet->clear();
    std::deque<Entry> dropped;
    dropped.swap(m_Queue);
    for (Entry &entry : dropped) {
        if (!entry.completion)
            continue;
        KRIOPerformLater([weak = weak_from_this(), completion = std::move(entry.completion)] {
            if (weak.lock())
                completion(KRIOError(KRIOErrorCancelled));
        });
    }
}
