// KRConfigDConnection: the common base of the configuration daemon's client
// channels (public and admin). It opens the local socket, builds the packet
// transport and the message channel on it, owns the one-shot close signal and
// the error that ended the channel, and keeps the subclass's table of
// handlers by response tag.
//
// Creation is explicit, in steps the subclass's create() calls in order:
//   open(path)         connects; false when the socket does not open
//   setHandlers(...)   the subclass's envelopes and handler table
//   startReceiving()   reads the first packet and drops it unread (unless
//                      the subclass drops the copy's answer itself, see
//                      m_DropsFirstPacket), then receives every later one
//                      through _asyncReceive()
// and every message is queued through send(), which sends the channel's very
// first message twice in a row (the daemon answers both copies, and the
// answer to the first copy is the packet that is dropped).
//
// A receive failure closes the channel: the error is kept, the close signal
// fires, the transport closes, and every handler of the table is told once
// (flowError). Main thread only.
#pragma once

#include "KR/configd/KRComponentConnection.h"
#include "KR/configd/KRConfigDExtensionsRegistry.h"
#include "KR/configd/KRConfigDMessageHandler.h"

#include <map>
#include <memory>
#include <mutex>

class KRPacketReader;
class KRProtoIPC;

namespace google::protobuf {
class Message;
class MessageLite;
}

class KRConfigDConnection : public KRComponentConnection, public std::enable_shared_from_this<KRConfigDConnection>
{
public:
    // The component extensions the channels read (shared by both channels).
    static const KRConfigDExtensionsRegistry &extensionsRegistry();

    ~KRConfigDConnection() override;
    KRConfigDConnection(const KRConfigDConnection &) = delete;
    KRConfigDConnection &operator=(const KRConfigDConnection &) = delete;

    const QString &socketPath() const override { return m_SocketPath; }
    bool isOpen() const override;
    const KRErrorOpt &error() const override { return m_Error; }
    void setError(const KRErrorOpt &error) { m_Error = error; }
    // Fires the close signal, then closes the transport (the outstanding
    // receive then ends with KRIOErrorCancelled on a later turn).
    void close() override;
    KRSignal<>::SlotPtr waitForClosed(std::function<void()> block) override;
    // Called for every message received, before it is dispatched.
    KRSignal<>::SlotPtr subscribeToReceived(std::function<void()> block)
    {
        return m_ReceivedSignal.subscribe(std::move(block));
    }

    // The handler of a response tag, or null when the tag has none. The
    // table is fixed at creation.
    std::shared_ptr<KRConfigDMessageHandler> objectAtIndexedSubscript(int tag) const;
    std::shared_ptr<KRConfigDMessageHandler> operator[](int tag) const { return objectAtIndexedSubscript(tag); }
    template <class T>
    std::shared_ptr<T> handler(int tag) const
    {
        return std::dynamic_pointer_cast<T>(objectAtIndexedSubscript(tag));
    }

protected:
    // False: the first packet is read as any other, and the subclass drops
    // the answer to the first message's copy itself (a daemon may answer
    // in any order).
    bool m_DropsFirstPacket = true;
    // Names the channel in log lines; failures are logged at failureLogLevel.
    KRConfigDConnection(const char *className, unsigned failureLogLevel);

    bool open(const QString &path);
    void setHandlers(std::map<int, std::shared_ptr<KRConfigDMessageHandler>> handlers);
    void startReceiving();

    // Queues the message, which is encoded at once and may be reused.
    void send(const google::protobuf::MessageLite &message);
    // Fills envelope from the next packet, then dispatches it (_recived())
    // and receives the next one (_asyncReceive()); an error fails the channel.
    void receive(std::shared_ptr<google::protobuf::MessageLite> envelope);
    // Logs that a received envelope without a tag the enum lists is dropped.
    void logDroppedUntagged(const google::protobuf::Message &envelope, int tagFieldNumber) const;
    // The failure path: logs, keeps the error, closes, and tells every
    // handler. No receive follows.
    void fail(const KRError &error);

    // Receives the next message into the subclass's envelope.
    virtual void _asyncReceive() = 0;
    // Dispatches the received envelope.
    virtual void _recived() = 0;
    // Queues the subclass's outgoing envelope (through send()).
    virtual void _asyncSend() = 0;

    QString logUUID() const;

private:
    const char *m_ClassName;
    unsigned m_FailureLogLevel;
    QString m_SocketPath;
    std::shared_ptr<KRPacketReader> m_Reader;
    std::shared_ptr<KRProtoIPC> m_ProtoIPC;
    KRSignal<> m_CloseSignal{true};
    KRSignal<> m_ReceivedSignal;
    KRErrorOpt m_Error;
    std::map<int, std::shared_ptr<KRConfigDMessageHandler>> m_Handlers;
    std::mutex m_FirstSendLock; // the monitor around the first-send flag
    bool m_IsFirstSend = true;
};
