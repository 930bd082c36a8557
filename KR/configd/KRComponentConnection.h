// KRComponentConnection: what every daemon channel of the application offers
// its owner, whatever the daemon: the socket it was opened on, whether it is
// still open, the error that closed it, closing, and a wait for the close.
//
//   auto slot = channel->waitForClosed([this] { scheduleReconnect(); });
//   ... slot->unsubscribe();
//
// Channels are created by their class's create(socketPath), which yields
// nothing when the socket does not open; a channel is never reopened. Main
// thread only.
#pragma once

#include "base/KRError.h"
#include "base/KRSignal.h"

#include <QString>
#include <functional>

class KRComponentConnection
{
public:
    virtual ~KRComponentConnection();

    virtual const QString &socketPath() const = 0;
    virtual bool isOpen() const = 0;
    // The failure that closed the channel; none when it is open or was
    // closed by its owner before anything failed.
    virtual const KRErrorOpt &error() const = 0;
    virtual void close() = 0;
    // Calls block once when the channel closes; on a later turn when it is
    // already closed. Keep the slot and unsubscribe it to give up the wait.
    virtual KRSignal<>::SlotPtr waitForClosed(std::function<void()> block) = 0;
};
