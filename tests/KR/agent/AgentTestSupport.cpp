/*
 * Swaps a collecting sink into the shared log while a LogCapture lives, then puts the earlier
 * destination and level back, so nested captures must end in reverse order of creation.
 */
#include "AgentTestSupport.h"

struct LogCapture::Sink : KRLogDestination
{
    mutable std::mutex lock;
    QStringList lines;
    void writeLine(const QString &line) override
    {
        std::lock_guard<std::mutex> guard(lock);
        lines.append(line);
    }
};

LogCapture::LogCapture(unsigned level)
    : m_Sink(std::make_shared<Sink>()),
      m_Previous(KRLog::defaultLog().destination()),
      m_PreviousLevel(KRLog::defaultLog().level())
{
    KRLog::defaultLog().setDestination(m_Sink);
    KRLog::defaultLog().setLevel(level);
}

LogCapture::~LogCapture()
{
    KRLog::defaultLog().setDestination(m_Previous);
    KRLog::defaultLog().setLevel(m_PreviousLevel);
}

QStringList LogCapture::lines() const
{
    std::lock_guard<std::mutex> guard(m_Sink->lock);
    return m_Sink->lines;
}

bool LogCapture::contains(const QString &text) const
{
    // lines() returns a copy taken under the lock, so the search runs without holding it.
    for (const QString &line : lines()) {
        if (line.contains(text))
            return true;
    }
    return false;
}
