#include "KR/sys/KRLineReader.h"

#include "base/KRLog.h"
#include "base/KRPerform.h"
#include "base/NSData+KR.h"
#include "KR/io/KRConnection.h"
#include "KR/io/KRFileHandle.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

void completeLater(const std::shared_ptr<QByteArray> &data, const KRRStream::ReadCompletion &block,
                   const KRErrorOpt &error)
{
    performAfterDelay(0, KRRunLoopCommonModes(), [data, block, error] { block(data, error); });
}

} // namespace

std::shared_ptr<KRLineReader> KRLineReader::create(std::shared_ptr<KRRStream> stream)
{
    if (!stream)
        return nullptr;
    return std::shared_ptr<KRLineReader>(new KRLineReader(std::move(stream)));
}

KRLineReader::KRLineReader(std::shared_ptr<KRRStream> stream)
    : m_Stream(std::move(stream)), m_Buffer(std::make_shared<QByteArray>())
{
}

void KRLineReader::close()
{
    m_Stream->close();
    m_Buffer->clear();
}

void KRLineReader::asyncRead(std::shared_ptr<QByteArray> data, ReadCompletion block)
{
    // A second read would take the raw stream's busy error for the end of
    // the input and cut the line being assembled.
    if (m_Reading) {
        completeLater(data, block, KRIOError(KRIOErrorBusy));
        return;
    }
    qsizetype length = 0;
    if (KR::getLine(*m_Buffer, *data, m_End, &length)) {
        m_Offset += static_cast<quint64>(length);
        KR::trimFromBegin(*m_Buffer, length);
        completeLater(data, block, std::nullopt);
        return;
    }
    m_Reading = true;
    const std::weak_ptr<KRLineReader> weak = weak_from_this();
    m_Stream->asyncRead(m_Buffer, [weak, data, block](const std::shared_ptr<QByteArray> &, const KRErrorOpt &error) {
        auto self = weak.lock();
        if (!self) {
            block(data, error ? error : KRErrorOpt(KRIOError(KRIOErrorCancelled)));
            return;
        }
        self->m_Reading = false;
        self->m_End = error.has_value();
        if (!self->m_Buffer->isEmpty()) {
            self->asyncRead(data, block); // after an error the rest comes out as a last line
            return;
        }
        block(data, error);
    });
}

std::shared_ptr<KRLineReader> KRLineReader::redirectedStderr()
{
    // Never destroyed: standard error stays redirected for the process.
    static std::shared_ptr<KRLineReader> *instance = [] {
        auto pair = KRConnectionPair::pair();
        if (!pair)
            return new std::shared_ptr<KRLineReader>();
        const int writeEnd = pair->handles()[0]->fileDescriptor();
        const int readEnd = pair->handles()[1]->fileDescriptor();

        // Log lines written to the console must not come back here.
        const int original = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        KRLogDestination::setConsoleDescriptor(original);

        ::dup2(writeEnd, STDERR_FILENO);
        const int size = 65536;
        ::setsockopt(writeEnd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        ::setsockopt(readEnd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        auto reader = create(pair->connections()[1]->rstream());

        // Descriptor 2 shares the stream's non-blocking mode; writers of
        // standard error expect to block on a full buffer, not to lose bytes.
        // The pair is released first, so no stream relies on that mode.
        pair.reset();
        const int flags = ::fcntl(STDERR_FILENO, F_GETFL);
        if (flags >= 0)
            ::fcntl(STDERR_FILENO, F_SETFL, flags & ~O_NONBLOCK);
        return new std::shared_ptr<KRLineReader>(std::move(reader));
    }();
    return *instance;
}
