// KRConfigDMessageHandler: the object a configuration-daemon channel hands
// every received envelope of one tag to. The channel asks canHandleMessage()
// first and passes the envelope only when the handler has something to
// complete (or keeps latest values); the handler copies what it needs before
// returning, because the channel reuses the envelope for the next packet
// (asyncPerformReceived() may move it out instead).
//
//   auto handler = channel->handler<KRErrorHandler>(vk::Configd2PublicMessage::START_SENTRA_RESPONSE);
//   handler->registerProcessingBlock([](const KRErrorOpt &error) { ... });
//   channel->startSentraGuard();
//
// asyncPerformMessage() completes on a later turn of the current loop,
// performMessage() at once, flowError() (the channel failed) at once.
//
// Re-entrancy: while a handler runs its blocks (a dispatch), a registration
// on the same handler does not take effect at once: it is kept and applied,
// in order, when the outermost dispatch has ended. A block may therefore
// register again from inside its own call; nothing deadlocks and nothing is
// lost. Main thread only. Create handlers with std::make_shared: deferred
// steps hold them weakly.
#pragma once

#include "base/KRError.h"

#include <functional>
#include <memory>
#include <vector>

namespace google::protobuf {
class Message;
}

class KRConfigDMessageHandler : public std::enable_shared_from_this<KRConfigDMessageHandler>
{
public:
    virtual ~KRConfigDMessageHandler();

    virtual bool canHandleMessage() const = 0;
    // `message` is the channel's received envelope (vk::Configd2PublicMessage
    // or vk::Configd2AdminMessage).
    virtual void asyncPerformMessage(const google::protobuf::Message &message) = 0;
    // As asyncPerformMessage(), for an envelope the channel parses the next
    // packet into afterwards: what the handler keeps may be moved out of it.
    virtual void asyncPerformReceived(google::protobuf::Message &envelope) { asyncPerformMessage(envelope); }
    virtual void performMessage(const google::protobuf::Message &message) = 0;
    virtual void flowError(const KRError &error) = 0;

    // Whether blocks of this handler are being called.
    bool isDispatching() const { return m_DispatchDepth > 0; }

    // Ends a registration of a request's answer (the number its
    // registerProcessingBlock() returned) without calling it: the request
    // was given up. Nothing when it has ended already, or for a handler of
    // notifications. Applied in order with the registrations.
    virtual void unregister(quint64 registration) { (void)registration; }

protected:
    // A new registration's number (from 1).
    quint64 nextRegistration() { return ++m_LastRegistration; }
    // Runs body as a dispatch. Operations passed to whenIdle() meanwhile run
    // after the outermost dispatch, once compact() has run.
    template <class F>
    void dispatch(F &&body)
    {
        const auto self = weak_from_this().lock(); // a block may drop the last owner
        ++m_DispatchDepth;
        try {
            body();
        } catch (...) {
            endDispatch();
            throw;
        }
        endDispatch();
    }
    // Runs op now, or after the running dispatch.
    void whenIdle(std::function<void()> op);
    // Removes registrations ended during a dispatch; called when none runs.
    virtual void compact() {}

    template <class T>
    std::weak_ptr<T> weakSelf()
    {
        return std::static_pointer_cast<T>(shared_from_this());
    }

private:
    void endDispatch();

    int m_DispatchDepth = 0;
    quint64 m_LastRegistration = 0;
    std::vector<std::function<void()>> m_Deferred;
};

// Later-turn delivery of a handler step, guarded by a weak reference.
void KRConfigDPerformLater(std::function<void()> block);
