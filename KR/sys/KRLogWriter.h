// Used to copy the program's standard error into the log; nothing in this program makes one yet.
//
// KRLogWriter: copies every line of a line reader into the shared log.
//
//   auto writer = KRLogWriter::redirectedStderr();   // standard error into the log
//   auto slot = writer->waitUntilEnd([] { ... });    // once, when the input ends
//
// Each line is decoded as UTF-8 (bytes that are not valid become replacement
// characters), its line breaks are trimmed at both ends and it goes to
// KRLog::writeLine() after the prefix, if any. The writer reads from its
// creation until its input ends (the other end closed, a stream error, or
// close()); it then holds the error and its one-shot end signal has fired.
// It reads only while it is kept: dropping the last reference stops it.
// Belongs to the thread whose loop carries the reader.
#pragma once

#include "base/KRError.h"
#include "base/KRSignal.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <utility>

class KRLineReader;

class KRLogWriter : public std::enable_shared_from_this<KRLogWriter>
{
public:
    // initWithLineReader:prefix: starts reading at once; null without a reader.
    static std::shared_ptr<KRLogWriter> create(std::shared_ptr<KRLineReader> lineReader,
                                               std::optional<QString> prefix = std::nullopt);
    // The process-wide writer of the redirected standard error, with the
    // prefix "", made on the first call; null when standard error cannot be
    // redirected.
    static std::shared_ptr<KRLogWriter> redirectedStderr();

    ~KRLogWriter();
    KRLogWriter(const KRLogWriter &) = delete;
    KRLogWriter &operator=(const KRLogWriter &) = delete;

    const std::optional<QString> &prefix() const { return m_Prefix; }
    void setPrefix(std::optional<QString> prefix) { m_Prefix = std::move(prefix); }
    // The error that ended the input; set exactly when the writer has ended.
    const KRErrorOpt &error() const { return m_Error; }
    bool hasEnded() const { return m_Ended; }

    // The prefix and the line to the shared log.
    void writeLine(const QString &line);

    // Subscribes the block to the end (callback(slot, null), callback(null)
    // or callback()); after the end, the new slot is fired on a later turn.
    template <class F>
    KRSignal<>::SlotPtr waitUntilEnd(F &&block)
    {
        auto slot = m_EndSignal.subscribe(std::forward<F>(block));
        if (m_Ended)
            slot->fireAsync(nullptr);
        return slot;
    }

    // Ends the input: the pending read completes with KRIOErrorCancelled and
    // the writer ends with that error. Nothing once ended.
    void close();

    // The text of a line: UTF-8, invalid bytes replaced, line breaks trimmed.
    static QString _get(const QByteArray &data);

private:
    KRLogWriter(std::shared_ptr<KRLineReader> lineReader, std::optional<QString> prefix);
    void _readNext();

    std::shared_ptr<KRLineReader> m_LineReader;
    std::optional<QString> m_Prefix;
    std::shared_ptr<QByteArray> m_Data;
    KRSignal<> m_EndSignal{true};
    KRErrorOpt m_Error;
    bool m_Ended = false;
};
