#include "KR/sys/KRLogWriter.h"

#include "base/KRLog.h"
#include "base/KRWhileAlive.h"
#include "base/NSData+KR.h"
#include "KR/sys/KRLineReader.h"

namespace {

// The characters of a line break (Unicode's newline set).
bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0a && u <= 0x0d) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

} // namespace

std::shared_ptr<KRLogWriter> KRLogWriter::create(std::shared_ptr<KRLineReader> lineReader,
                                                 std::optional<QString> prefix)
{
    if (!lineReader)
        return nullptr;
    std::shared_ptr<KRLogWriter> writer(new KRLogWriter(std::move(lineReader), std::move(prefix)));
    writer->_readNext();
    return writer;
}

std::shared_ptr<KRLogWriter> KRLogWriter::redirectedStderr()
{
    // Never destroyed: it reads standard error for the whole process.
    static auto *instance = new std::shared_ptr<KRLogWriter>(create(KRLineReader::redirectedStderr(), QString()));
    return *instance;
}

KRLogWriter::KRLogWriter(std::shared_ptr<KRLineReader> lineReader, std::optional<QString> prefix)
    : m_LineReader(std::move(lineReader)), m_Prefix(std::move(prefix)), m_Data(std::make_shared<QByteArray>())
{
}

KRLogWriter::~KRLogWriter()
{
    m_LineReader->close();
}

void KRLogWriter::writeLine(const QString &line)
{
    if (m_Prefix)
        KRLog::defaultLog().writeLine(*m_Prefix + line);
    else
        KRLog::defaultLog().writeLine(line);
}

void KRLogWriter::close()
{
    if (m_Ended)
        return;
    m_LineReader->close();
}

QString KRLogWriter::_get(const QByteArray &data)
{
    // Decoding as ASCII cannot succeed where UTF-8 failed: both reject the
    // same high bytes. Such a line keeps its valid text and shows the rest
    // as replacement characters rather than being lost.
    auto decoded = KR::stringWithEncoding(data, QStringConverter::Utf8);
    const QString text = decoded ? std::move(*decoded) : QString::fromUtf8(data);
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isLineBreak(text.at(begin)))
        ++begin;
    while (end > begin && isLineBreak(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

void KRLogWriter::_readNext()
{
    m_Data->clear();
    m_LineReader->asyncRead(m_Data, KR::whileAlive(this, [](
            const auto &self, const std::shared_ptr<QByteArray> &data, const KRErrorOpt &error) {
        if (!data->isEmpty()) {
            self->writeLine(_get(*data));
            self->_readNext();
            return;
        }
        // The input has ended.
        self->close();
        self->m_Error = error;
        self->m_Ended = true;
        self->m_EndSignal.fire(nullptr);
    }));
}
