#include "KR/io/KRStreamImpl.h"

#include "base/KRLog.h"
#include "base/KRWhileAlive.h"
#include "KR/io/KRFileHandle.h"
#include "KR/io/KRIOPerform.h"

#include <QEvent>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Runs the socket call, or the plain one on a descriptor that is no socket,
// again while a signal interrupts it.
template <class SocketCall, class FileCall>
ssize_t transfer(SocketCall onSocket, FileCall onFile)
{
    ssize_t count;
    do
        count = onSocket();
    while (count < 0 && errno == EINTR);
    if (count < 0 && errno == ENOTSOCK) {
        do
            count = onFile();
        while (count < 0 && errno == EINTR);
    }
    return count;
}

// The stream a completed wait goes on with; null once block has had the
// wait's error, or the stream's end when the stream is gone.
template <class Impl, class Data, class Block>
std::shared_ptr<Impl> resumeAfterWait(const std::weak_ptr<Impl> &weak, const KRErrorOpt &error, const Data &data,
                                      const Block &block)
{
    if (error) {
        block(data, error);
        return nullptr;
    }
    auto self = weak.lock();
    if (!self)
        block(data, KRIOError(KRIOErrorConnectionReset));
    return self;
}

} // namespace

// The loop's notifier for one descriptor, which calls its owner straight
// from the loop's event (no signal and slot per wake-up).
class KRStreamNotifier final : public QSocketNotifier
{
public:
    KRStreamNotifier(QSocketNotifier::Type type, KRStreamCore *core) : QSocketNotifier(type), m_Core(core) {}

protected:
    bool event(QEvent *event) override
    {
        if (event->type() != QEvent::SockAct)
            return QSocketNotifier::event(event);
        m_Core->notifierActivated(); // may delete this notifier: nothing after
        return true;
    }

private:
    KRStreamCore *m_Core;
};

KRStream::~KRStream() = default;
KRReadableListener::~KRReadableListener() = default;

// --- KRStreamCore ---------------------------------------------------------

// Reads on this thread that took bytes: a writer waiting for room tries
// again at once after one (the read may have been of its peer's end).
thread_local quint64 KRStreamCore::s_ReadsTakingBytes = 0;

KRStreamCore::KRStreamCore(Direction direction)
    : m_Direction(direction)
{
}

KRStreamCore::~KRStreamCore()
{
    close();
}

bool KRStreamCore::open(std::shared_ptr<KRFileHandle> stream, std::shared_ptr<void> object,
                        std::shared_ptr<void> owner)
{
    m_Object = std::move(object);
    // Shares the owner's lifetime; small enough to travel in a block without
    // an allocation of its own.
    m_Self = std::shared_ptr<KRStreamCore>(std::move(owner), this);
    if (KRErrorOpt error = openError(stream)) {
        KR_LOG_ERROR(QStringLiteral("Open %1 stream error %2")
                         .arg(m_Direction == Direction::Read ? QStringLiteral("read") : QStringLiteral("write"),
                              error->description()));
        return false;
    }

    const int fd = stream->fileDescriptor();
    // The notifier is owned by this object, so its pointer to it cannot
    // outlive it.
    m_Notifier = std::make_unique<KRStreamNotifier>(
        m_Direction == Direction::Read ? QSocketNotifier::Read : QSocketNotifier::Write, this);
    m_Notifier->setSocket(fd);
    m_Stream = std::move(stream);
    m_Fd = fd;
    m_Status = Status::Open;
    // A new socket has room for writes; whether bytes wait to be read, the
    // loop tells.
    m_MaybeReady = m_Direction == Direction::Write;
    return true;
}

// Makes the descriptor non-blocking; the error when it cannot.
KRErrorOpt KRStreamCore::openError(const std::shared_ptr<KRFileHandle> &stream) const
{
    const int fd = stream ? stream->fileDescriptor() : -1;
    if (fd < 0)
        return KRError::posix(EBADF);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0)
        return KRError::posix(errno);
    if (!(flags & O_NONBLOCK) && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
        return KRError::posix(errno);
    return std::nullopt;
}

void KRStreamCore::close()
{
    if (!m_Stream)
        return;
    cancelWait();
    m_Notifier.reset(); // before the descriptor can close
    m_Stream.reset();
    m_Fd = -1;
}

quint64 KRStreamCore::offset() const
{
    if (!m_Stream)
        return 0;
    const off_t position = ::lseek(m_Fd, 0, SEEK_CUR);
    return position < 0 ? 0 : static_cast<quint64>(position);
}

void KRStreamCore::wait(KRCompletion block)
{
    if (KRErrorOpt error = armWait()) {
        KRIOPerformLater([block = std::move(block), error = *error] { block(error); });
        return;
    }
    m_WaitBlock = std::move(block);
}

bool KRStreamCore::wakeNowIfRead()
{
    if (!m_WaitBlock || m_Status != Status::Open || m_FullAfterReads == s_ReadsTakingBytes)
        return false;
    m_FullAfterReads = s_ReadsTakingBytes; // tried once after these reads, whatever comes of it
    wakeUp(); // may end this object: nothing after
    return true;
}

void KRStreamCore::waitForListener()
{
    if (KRErrorOpt error = armWait()) {
        tellListenerLater(*error);
        return;
    }
    m_ListenerWaiting = true;
}

KRErrorOpt KRStreamCore::armWait()
{
    if (isBusy())
        return KRIOError(KRIOErrorBusy);
    if (m_Stream && m_Status == Status::Open && m_MaybeReady) {
        // The notifier (still on from an earlier wait) may wake this wait
        // first, and a later one may be pending by the time this runs: the
        // wake-up is for this wait only.
        m_ScheduledSerial = ++m_WaitSerial;
        KRIOPerformLater(KR::whileAlive(m_Self, [](const auto &self) {
            self->scheduledWakeUp();
        }));
        return std::nullopt;
    }
    if (KRErrorOpt error = streamError())
        return error;
    ++m_WaitSerial;
    setNotifierEnabled(true);
    return std::nullopt;
}

void KRStreamCore::tellListenerLater(KRError error)
{
    KRIOPerformLater([listener = m_Listener, error = std::move(error)] {
        if (const auto alive = listener.lock())
            alive->streamReadable(error);
    });
}

KRErrorOpt KRStreamCore::streamError() const
{
    if (!m_Stream || m_Status == Status::AtEnd)
        return KRIOError(KRIOErrorConnectionReset);
    if (m_Status == Status::Error)
        return m_Error;
    return std::nullopt;
}

void KRStreamCore::wakeUp()
{
    if (m_ListenerWaiting) {
        m_ListenerWaiting = false;
        if (const auto listener = m_Listener.lock())
            listener->streamReadable(std::nullopt); // may end this object: nothing after
        return;
    }
    if (!m_WaitBlock)
        return;
    KRCompletion block = takeWaitBlock();
    block(std::nullopt); // may end this object: nothing after
}

void KRStreamCore::scheduledWakeUp()
{
    if (m_ScheduledSerial == m_WaitSerial)
        wakeUp();
}

void KRStreamCore::notifierActivated()
{
    // The notifier stays on from one wait to the next, which saves the loop
    // two changes of its descriptor set per operation; woken with no wait
    // pending, it goes off, so an idle socket with unread bytes (the
    // notifier is level-triggered) wakes the loop once, not again and again.
    if (!isBusy()) {
        setNotifierEnabled(false);
        return;
    }
    wakeUp();
}

void KRStreamCore::cancelWait()
{
    if (m_ListenerWaiting) {
        m_ListenerWaiting = false;
        setNotifierEnabled(false);
        tellListenerLater(KRIOError(KRIOErrorCancelled));
        return;
    }
    if (!m_WaitBlock)
        return;
    setNotifierEnabled(false);
    KRIOPerformLater([block = takeWaitBlock()] { block(KRIOError(KRIOErrorCancelled)); });
}

// The pending wait's block, no longer pending.
KRCompletion KRStreamCore::takeWaitBlock()
{
    KRCompletion block = std::move(m_WaitBlock);
    m_WaitBlock = nullptr;
    return block;
}

void KRStreamCore::setNotifierEnabled(bool enabled)
{
    if (m_Notifier && m_Notifier->isEnabled() != enabled)
        m_Notifier->setEnabled(enabled);
}

void KRStreamCore::fail(int errnum)
{
    if (errnum == EAGAIN || errnum == EWOULDBLOCK)
        return;
    // The peer closing or resetting the connection ends the stream.
    if (errnum == EPIPE || errnum == ECONNRESET) {
        m_Status = Status::AtEnd;
        return;
    }
    m_Status = Status::Error;
    m_Error = KRError::posix(errnum);
}

qint64 KRStreamCore::read(QByteArray &buffer)
{
    if (!m_Stream || m_Status != Status::Open)
        return 0;
    const int fd = m_Fd;
    const qsizetype old = buffer.size();
    // The buffer's free capacity, at least a step: a reader that reserved
    // room gets what the socket holds in one call.
    const qsizetype room = std::max(KRReadStep, buffer.capacity() - old);
    buffer.resize(old + room);
    char *const into = buffer.data() + old;
    ssize_t count = transfer([&] { return ::recv(fd, into, size_t(room), MSG_DONTWAIT); },
                             [&] { return ::read(fd, into, size_t(room)); });
    // A full read suggests more is waiting: the next wait skips the notifier.
    m_MaybeReady = count == room;
    if (count > 0) {
        ++s_ReadsTakingBytes;
    } else if (count == 0) {
        m_Status = Status::AtEnd;
    } else if (count < 0) {
        fail(errno);
        count = 0;
    }
    buffer.resize(old + count);
    return count;
}

qint64 KRStreamCore::write(const QByteArray &data, qint64 offset)
{
    if (offset >= data.size())
        return 0;
    return write(data.constData() + offset, data.size() - offset);
}

qint64 KRStreamCore::write(const char *bytes, qsizetype size)
{
    if (!m_Stream || m_Status != Status::Open || size <= 0)
        return 0;
    const int fd = m_Fd;
    const size_t length = static_cast<size_t>(size);
    const ssize_t count = transfer([&] { return ::send(fd, bytes, length, MSG_DONTWAIT | MSG_NOSIGNAL); },
                                   [&] { return ::write(fd, bytes, length); });
    // Room for all of it suggests room for more: the next wait skips the notifier.
    m_MaybeReady = count == ssize_t(length);
    if (!m_MaybeReady)
        m_FullAfterReads = s_ReadsTakingBytes;
    if (count < 0) {
        fail(errno);
        return 0;
    }
    return count;
}

qint64 KRStreamCore::wroteSome(ssize_t count, const char *bytes, qsizetype size)
{
    if (count < 0 && (errno == EINTR || errno == ENOTSOCK))
        return write(bytes, size);
    m_MaybeReady = false;
    m_FullAfterReads = s_ReadsTakingBytes;
    if (count < 0) {
        fail(errno);
        return 0;
    }
    return count;
}

// --- KRRStreamImpl --------------------------------------------------------

KRRStreamImpl::KRRStreamImpl()
    : m_Core(KRStreamCore::Direction::Read)
{
}

KRRStreamImpl::~KRRStreamImpl()
{
    close();
}

std::shared_ptr<KRRStreamImpl> KRRStreamImpl::create(std::shared_ptr<KRFileHandle> stream,
                                                     std::shared_ptr<void> object)
{
    auto self = std::make_shared<KRRStreamImpl>();
    if (!self->m_Core.open(std::move(stream), std::move(object), self))
        return nullptr;
    return self;
}

void KRRStreamImpl::close()
{
    m_Core.close();
}

void KRRStreamImpl::asyncRead(std::shared_ptr<QByteArray> data, ReadCompletion block)
{
    if (!data)
        data = std::make_shared<QByteArray>();
    if (!block)
        block = [](const std::shared_ptr<QByteArray> &, const KRErrorOpt &) {};
    m_Core.wait([weak = weak_from_this(), data = std::move(data), block = std::move(block)](const KRErrorOpt &error) mutable {
        const auto self = resumeAfterWait(weak, error, data, block);
        if (!self)
            return;
        if (self->m_Core.read(*data) > 0) {
            block(data, std::nullopt);
            return;
        }
        // Woken for an end or an error, or the bytes were gone: the next wait
        // meets the stream's error or waits again.
        self->asyncRead(std::move(data), std::move(block));
    });
}

qint64 KRRStreamImpl::readAtOnce(QByteArray &data)
{
    if (!mayReadAtOnce())
        return 0;
    return m_Core.read(data);
}

qint64 KRRStreamImpl::readIfThere(QByteArray &data)
{
    if (m_Core.isBusy())
        return 0;
    return m_Core.read(data);
}

bool KRRStreamImpl::setReadableListener(std::weak_ptr<KRReadableListener> listener)
{
    m_Core.setListener(std::move(listener));
    return true;
}

void KRRStreamImpl::waitReadable()
{
    m_Core.waitForListener();
}

// --- KRWStreamImpl --------------------------------------------------------

KRWStreamImpl::KRWStreamImpl()
    : m_Core(KRStreamCore::Direction::Write)
{
}

KRWStreamImpl::~KRWStreamImpl()
{
    close();
}

std::shared_ptr<KRWStreamImpl> KRWStreamImpl::create(std::shared_ptr<KRFileHandle> stream,
                                                     std::shared_ptr<void> object)
{
    auto self = std::make_shared<KRWStreamImpl>();
    if (!self->m_Core.open(std::move(stream), std::move(object), self))
        return nullptr;
    return self;
}

void KRWStreamImpl::close()
{
    m_Core.close();
}

void KRWStreamImpl::asyncWrite(QByteArray data, WriteCompletion block)
{
    if (!block)
        block = [](const QByteArray &, const KRErrorOpt &) {};
    asyncWrite(std::move(data), 0, std::move(block));
}

bool KRWStreamImpl::writeAtOnce(const QByteArray &data, const WriteCompletion &block)
{
    qint64 offset = 0;
    if (!m_Core.isBusy() && m_Core.isMaybeReady()) {
        offset = m_Core.write(data, 0);
        if (offset == data.size())
            return true;
    }
    asyncWrite(data, offset, block ? block : [](const QByteArray &, const KRErrorOpt &) {});
    return false;
}

void KRWStreamImpl::asyncWriteRest(QByteArray data, qint64 offset, WriteCompletion block)
{
    asyncWrite(std::move(data), offset, block ? std::move(block) : [](const QByteArray &, const KRErrorOpt &) {});
}

void KRWStreamImpl::asyncWrite(QByteArray data, qint64 offset, WriteCompletion block)
{
    m_Core.wait([weak = weak_from_this(), data = std::move(data), offset, block = std::move(block)](const KRErrorOpt &error) mutable {
        const auto self = resumeAfterWait(weak, error, data, block);
        if (!self)
            return;
        offset += self->m_Core.write(data, offset);
        if (offset < data.size()) {
            self->asyncWrite(std::move(data), offset, std::move(block));
            return;
        }
        block(data, std::nullopt);
    });
}
