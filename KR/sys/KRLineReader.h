// Used by KRLogWriter to copy standard error into the log; nothing in this program makes one yet.
//
// KRLineReader: a read stream of text lines over a raw read stream.
//
//   auto reader = KRLineReader::create(connection->rstream());
//   reader->asyncRead(line, [](const std::shared_ptr<QByteArray> &line, const KRErrorOpt &error) {
//       // error: the input has ended and line is unchanged; else one more
//       // line was appended, with its line feed (the last one may lack it)
//   });
//
// Bytes are buffered until a line feed arrives, however many raw reads that
// takes; when the input ends, an unterminated rest comes out as a last line
// before the end is reported. One read at a time: a read started while
// another is pending completes with KRIOErrorBusy. Completions run on a later
// turn. Belongs to the thread whose loop carries the raw stream.
//
// redirectedStderr() sends the process's standard error into a socket pair
// and reads the other end; see KRLogWriter::redirectedStderr().
#pragma once

#include "KR/io/KRStream.h"

#include <QByteArray>
#include <memory>

class KRLineReader final : public KRRStream, public std::enable_shared_from_this<KRLineReader>
{
public:
    // initWithRStream: null without a stream.
    static std::shared_ptr<KRLineReader> create(std::shared_ptr<KRRStream> stream);

    // The process-wide reader of standard error, made on the first call
    // (first use from one thread, the one whose loop is to read it): standard
    // error (descriptor 2) then writes into one end of a socket pair and this
    // reader reads the other. The console and standard-error log destinations
    // are pointed at a duplicate of the original standard error, so log lines
    // never come back into the capture. Null when the pair cannot be made;
    // standard error is left as it was then.
    static std::shared_ptr<KRLineReader> redirectedStderr();

    void close() override;
    bool isOpen() const override { return m_Stream->isOpen(); }
    bool isBusy() const override { return m_Stream->isBusy(); }
    // Bytes delivered as lines so far.
    quint64 offset() const override { return m_Offset; }

    void asyncRead(std::shared_ptr<QByteArray> data, ReadCompletion block) override;

private:
    explicit KRLineReader(std::shared_ptr<KRRStream> stream);

    std::shared_ptr<KRRStream> m_Stream;
    std::shared_ptr<QByteArray> m_Buffer;
    quint64 m_Offset = 0;
    bool m_End = false;
    bool m_Reading = false;
};
