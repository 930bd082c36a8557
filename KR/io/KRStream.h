// KRStream, KRRStream, KRWStream: the completion-based stream interfaces of
// the transport, implemented by the raw socket streams (KRStreamImpl.h) and
// by the packet reader and writer.
//
//   auto buffer = std::make_shared<QByteArray>();
//   stream->asyncRead(buffer, [](const std::shared_ptr<QByteArray> &data, const KRErrorOpt &error) {
//       if (!error) use(*data);   // new bytes were appended
//   });
//
// A stream carries at most one pending operation; a second one completes with
// KRIOErrorBusy. Completions run on a later turn of the loop of the thread
// that owns the stream, never inside the call that started them, and exactly
// once. Not thread-safe: create, use and close a stream on one thread.
#pragma once

#include "base/KRError.h"

#include <QByteArray>
#include <functional>
#include <memory>

// The least room one read of a raw stream has: it reads into the buffer's
// free capacity when that is more.
constexpr qsizetype KRReadStep = 4096;

// Told by a raw stream that its socket has bytes to read: a reader that
// reads for itself (with readIfThere) waits through one listener set once,
// without a completion made per wait.
class KRReadableListener
{
public:
    virtual ~KRReadableListener();
    // No error: bytes may be read (a read that finds none waits again).
    // Otherwise the stream's end or error, or the wait's cancellation.
    virtual void streamReadable(const KRErrorOpt &error) = 0;
};

class KRStream
{
public:
    virtual ~KRStream();

    // Final; a pending operation completes with KRIOErrorCancelled.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Whether an operation is pending.
    virtual bool isBusy() const = 0;
    virtual quint64 offset() const = 0;
};

class KRRStream : public KRStream
{
public:
    // Receives the buffer that was passed in and the error (none on success).
    using ReadCompletion = std::function<void(const std::shared_ptr<QByteArray> &data, const KRErrorOpt &error)>;

    // Appends to data (never empties it) and completes.
    virtual void asyncRead(std::shared_ptr<QByteArray> data, ReadCompletion block) = 0;

    // Appends what the stream has at once (as much as the buffer's free
    // capacity, at least KRReadStep bytes, holds) when no
    // operation is pending and the last read suggests more is waiting; the
    // count appended, 0 when there was nothing to take without waiting (then
    // wait with asyncRead). For a reader already woken by the stream, to
    // take the rest without a turn per step. This base version takes nothing.
    virtual qint64 readAtOnce(QByteArray &) { return 0; }
    // Whether readAtOnce() would try the system now (it takes nothing
    // otherwise). This base version never does.
    virtual bool mayReadAtOnce() const { return false; }
    // As readAtOnce, also when the last read does not suggest more is
    // waiting (a system call that may find nothing): for a reader whose peer
    // is sending packet after packet. This base version takes nothing.
    virtual qint64 readIfThere(QByteArray &) { return 0; }

    // Sets the listener waitReadable() tells, held weakly (one that is gone
    // is not told); false when this stream has no such wait (then read with
    // asyncRead).
    virtual bool setReadableListener(std::weak_ptr<KRReadableListener>) { return false; }
    // Waits until the socket has bytes, then tells the listener, on a later
    // turn as a completion would be; counts as the stream's pending
    // operation. Only after setReadableListener() returned true.
    virtual void waitReadable() {}
};

class KRWStream : public KRStream
{
public:
    using WriteCompletion = std::function<void(const QByteArray &data, const KRErrorOpt &error)>;

    virtual void asyncWrite(QByteArray data, WriteCompletion block) = 0;

    // Writes data at once when no operation is pending and the stream takes
    // every byte without waiting: true, and block is never called. Otherwise
    // the write goes on as asyncWrite (what was taken at once stays taken)
    // and block is called later: false. The bytes and their order are those
    // asyncWrite would write; this saves the wait and its turn when the
    // socket has room. This base version always takes the asyncWrite path.
    virtual bool writeAtOnce(const QByteArray &data, const WriteCompletion &block)
    {
        asyncWrite(data, block);
        return false;
    }

    // Writes what the stream takes at once of size bytes, when no operation
    // is pending and the last write did not find it full: the count taken
    // (0: nothing was tried or taken). For a writer that frames its packets
    // itself; what was not taken goes on with asyncWriteRest. This base
    // version takes nothing.
    virtual qint64 writeNow(const char *, qsizetype) { return 0; }
    // Runs the next attempt of the write that waits for room now, rather
    // than when the system reports room, when the stream may have room the
    // system has not reported yet (a socket stream: a read on this thread
    // took bytes since a write found it full; that read may have been of
    // the peer's end). Once per such read: a socket still full costs one
    // write that takes nothing. When the attempt finishes the write, its
    // block runs inside this call. Whether it tried. This base version never
    // tries.
    virtual bool tryWriteNow() { return false; }
    // As asyncWrite of data, whose first offset bytes were taken by
    // writeNow: block gets data once the rest is written.
    virtual void asyncWriteRest(QByteArray data, qint64 offset, WriteCompletion block)
    {
        if (offset == 0) {
            asyncWrite(std::move(data), std::move(block));
            return;
        }
        const QByteArray rest = data.mid(offset);
        asyncWrite(rest, [data = std::move(data), block = std::move(block)](const QByteArray &, const KRErrorOpt &error) {
            block(data, error);
        });
    }
};
