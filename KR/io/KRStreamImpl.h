// KRRStreamImpl, KRWStreamImpl: the raw streams over one direction of a
// connected, non-blocking socket, on the event loop of the creating thread.
//
//   auto rstream = KRRStreamImpl::create(socket);   // null when it cannot open
//   rstream->asyncRead(buffer, done);   // appends at most 4096 bytes, then done(buffer, error)
//
// One pending wait per stream. A wait goes to the loop's socket notifier
// unless the last read or write suggests the socket is still ready, in which
// case it is woken on a later turn without asking the system. The notifier
// stays on between waits and goes off when it fires with no wait pending
// (Qt's notifiers are level-triggered: left on over an idle socket with
// unread bytes it would spin). A zero-byte read, or a write
// refused because the peer closed, puts the stream at its end: every later
// operation completes with KRIOErrorConnectionReset. Writes never raise
// SIGPIPE. Any other socket error is reported as it came (POSIX domain, errno).
//
// A reader that reads for itself (the packet reader) waits through a
// readable listener set once instead (waitReadable, then readIfThere): the
// same wait, told to the listener, without a completion made per wait.
//
// The descriptor is read from its handle once, when the stream opens: the
// handle must keep it open until the stream is closed.
//
// Completions run on a later turn (KRIOPerformLater, a zero-delay perform in
// the common modes). Busy, cancelled and error completions are delivered even
// if the stream has ended meanwhile: the completion guards what it captured.
// Not thread-safe: create, use and close on one thread.
#pragma once

#include "KR/io/KRStream.h"

#include <memory>
#include <sys/socket.h>

class KRFileHandle;
class QSocketNotifier;

// The wait machinery shared by both directions (not used on its own).
class KRStreamCore
{
public:
    enum class Direction { Read, Write };

    explicit KRStreamCore(Direction direction);
    ~KRStreamCore();

    // Takes the descriptor, makes it non-blocking and sets up the notifier.
    // owner guards the deferred wake-ups. False, with a log line, when it
    // cannot.
    bool open(std::shared_ptr<KRFileHandle> stream, std::shared_ptr<void> object, std::shared_ptr<void> owner);
    void close();

    bool isOpen() const { return m_Stream != nullptr; }
    bool isBusy() const { return m_ListenerWaiting || static_cast<bool>(m_WaitBlock); }
    // Open, with no error, and the last read or write suggests the socket
    // is still ready.
    bool isMaybeReady() const { return m_Stream && m_Status == Status::Open && m_MaybeReady; }
    quint64 offset() const;

    // Starts a wait: block(error) when ready, refused or cancelled.
    void wait(KRCompletion block);
    // Wakes the pending wait now when a read on this thread took bytes since
    // a write last found the socket full (the read may have been of the
    // other end); whether it did.
    bool wakeNowIfRead();
    // The same wait told to the listener set once, without a block made
    // per wait.
    void setListener(std::weak_ptr<KRReadableListener> listener) { m_Listener = std::move(listener); }
    void waitForListener();
    // The error a new operation would meet now.
    KRErrorOpt streamError() const;

    // Appends up to 4096 bytes; the count read, 0 when nothing was there.
    qint64 read(QByteArray &buffer);
    // Writes what it can of data from offset on; the count written.
    qint64 write(const QByteArray &data, qint64 offset);
    qint64 write(const char *bytes, qsizetype size);
    // Open, with no error and no operation pending, and the last write
    // left room.
    bool canWriteNow() const { return m_Fd >= 0 && m_Status == Status::Open && m_MaybeReady && !isBusy(); }
    // write() when canWriteNow(), the common case inline; 0 otherwise
    // (nothing tried).
    qint64 writeIfReady(const char *bytes, qsizetype size)
    {
        if (!canWriteNow() || size <= 0)
            return 0;
        return writeReady(bytes, size);
    }
    // writeIfReady() once canWriteNow() said so, for size > 0 bytes.
    qint64 writeReady(const char *bytes, qsizetype size)
    {
        const ssize_t count = ::send(m_Fd, bytes, size_t(size), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (count == ssize_t(size))
            return count; // room for all of it: still maybe ready
        return wroteSome(count, bytes, size);
    }

private:
    friend class KRStreamNotifier;
    enum class Status { Open, AtEnd, Error };

    KRErrorOpt openError(const std::shared_ptr<KRFileHandle> &stream) const;
    void wakeUp();
    void scheduledWakeUp();
    void notifierActivated();
    void cancelWait();
    KRCompletion takeWaitBlock();
    // Starts a wait whose block or listener the caller then holds; the
    // error it ends with at once otherwise (busy, the stream's end or error).
    KRErrorOpt armWait();
    // Tells the listener error later (busy, refused or cancelled).
    void tellListenerLater(KRError error);
    void setNotifierEnabled(bool enabled);
    // Notes the error of a failed read or write; "would block" is none.
    void fail(int errnum);
    // The rest of writeIfReady once a send took less than all (or failed).
    qint64 wroteSome(ssize_t count, const char *bytes, qsizetype size);

    Direction m_Direction;
    std::shared_ptr<void> m_Object;
    std::shared_ptr<KRFileHandle> m_Stream;
    int m_Fd = -1; // m_Stream's descriptor while open
    KRCompletion m_WaitBlock;
    std::weak_ptr<KRReadableListener> m_Listener;
    bool m_ListenerWaiting = false; // the pending wait is the listener's
    std::unique_ptr<QSocketNotifier> m_Notifier;
    std::weak_ptr<KRStreamCore> m_Self;
    Status m_Status = Status::Open;
    KRErrorOpt m_Error;
    // The last read or write suggests the socket is still ready. A wrong
    // guess costs one empty read or write, after which the wait goes to the
    // notifier.
    bool m_MaybeReady = false;
    // Reads on this thread that took bytes, and their count when a write
    // last found the socket full.
    static thread_local quint64 s_ReadsTakingBytes;
    quint64 m_FullAfterReads = 0;
    // Tells a scheduled wake-up whether the wait it was for (the last one
    // scheduled) is still the pending one.
    quint64 m_WaitSerial = 0;
    quint64 m_ScheduledSerial = 0;
};

class KRRStreamImpl final : public KRRStream, public std::enable_shared_from_this<KRRStreamImpl>
{
public:
    // The read half over stream's descriptor. object is kept for the stream's
    // lifetime (the owner of the descriptor, or none). Null, with a log line,
    // when the stream cannot be opened.
    static std::shared_ptr<KRRStreamImpl> create(std::shared_ptr<KRFileHandle> stream,
                                                 std::shared_ptr<void> object = {});
    ~KRRStreamImpl() override;

    void close() override;
    bool isOpen() const override { return m_Core.isOpen(); }
    bool isBusy() const override { return m_Core.isBusy(); }
    quint64 offset() const override { return m_Core.offset(); }

    void asyncRead(std::shared_ptr<QByteArray> data, ReadCompletion block) override;
    qint64 readAtOnce(QByteArray &data) override;
    bool mayReadAtOnce() const override { return !m_Core.isBusy() && m_Core.isMaybeReady(); }
    qint64 readIfThere(QByteArray &data) override;
    bool setReadableListener(std::weak_ptr<KRReadableListener> listener) override;
    void waitReadable() override;

    KRRStreamImpl(); // use create()

private:
    KRStreamCore m_Core;
};

class KRWStreamImpl final : public KRWStream, public std::enable_shared_from_this<KRWStreamImpl>
{
public:
    // The write half; as KRRStreamImpl::create.
    static std::shared_ptr<KRWStreamImpl> create(std::shared_ptr<KRFileHandle> stream,
                                                 std::shared_ptr<void> object = {});
    ~KRWStreamImpl() override;

    void close() override;
    bool isOpen() const override { return m_Core.isOpen(); }
    bool isBusy() const override { return m_Core.isBusy(); }
    quint64 offset() const override { return m_Core.offset(); }

    // Writes every byte of data before completing.
    void asyncWrite(QByteArray data, WriteCompletion block) override;
    // Tries the socket at once unless the last write found it full.
    bool writeAtOnce(const QByteArray &data, const WriteCompletion &block) override;
    qint64 writeNow(const char *bytes, qsizetype size) override { return m_Core.writeIfReady(bytes, size); }
    void asyncWriteRest(QByteArray data, qint64 offset, WriteCompletion block) override;
    bool tryWriteNow() override { return m_Core.wakeNowIfRead(); }
    // For a writer that holds this stream: writeNow() in two steps, without
    // the interface's calls.
    bool canWriteNow() const { return m_Core.canWriteNow(); }
    qint64 writeReady(const char *bytes, qsizetype size) { return m_Core.writeReady(bytes, size); }

    KRWStreamImpl(); // use create()

private:
    void asyncWrite(QByteArray data, qint64 offset, WriteCompletion block);

    KRStreamCore m_Core;
};
