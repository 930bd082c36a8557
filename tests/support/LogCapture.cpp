/*
 * Lines go into a Destination that the capture shares with the log; it keeps them under a lock and
 * hands out copies. text(), contains() and count() all read through lines(), so with DrainQueued
 * each of them runs the event loop first.
 */
#include "tests/support/LogCapture.h"

#include "tests/support/TestSupport.h"

#include <mutex>

namespace KRTest {

class LogCapture::Destination : public KRLogDestination
{
public:
    void writeLine(const QString &line) override
    {
        // The callback is copied under the lock and called after its release, so it can itself
        // call lines(), clear() or onLine() without deadlocking on the mutex.
        std::function<void(const QString &)> callback;
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            m_Lines.append(line);
            callback = m_OnLine;
        }
        if (callback)
            callback(line);
    }
    void setOnLine(std::function<void(const QString &)> callback)
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_OnLine = std::move(callback);
    }
    QStringList lines() const
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Lines;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Lines.clear();
    }

private:
    mutable std::mutex m_Lock;
    QStringList m_Lines;
    std::function<void(const QString &)> m_OnLine;
};

LogCapture::LogCapture(unsigned level, Delivery delivery)
    : m_Destination(std::make_shared<Destination>()),
      m_Previous(KRLog::defaultLog().destination()),
      m_PreviousLevel(KRLog::defaultLog().level()),
      m_Delivery(delivery)
{
    KRLog::defaultLog().setDestination(m_Destination);
    KRLog::defaultLog().setLevel(level);
}

LogCapture::~LogCapture()
{
    // Drained before the previous destination returns, so that lines still queued land in this
    // capture.
    if (m_Delivery == DrainQueued)
        drainEvents();
    KRLog::defaultLog().setDestination(m_Previous);
    KRLog::defaultLog().setLevel(m_PreviousLevel);
}

void LogCapture::onLine(std::function<void(const QString &line)> callback)
{
    m_Destination->setOnLine(std::move(callback));
}

QStringList LogCapture::lines() const
{
    if (m_Delivery == DrainQueued)
        drainEvents();
    return m_Destination->lines();
}

QString LogCapture::text() const
{
    return lines().join(QLatin1Char('\n'));
}

bool LogCapture::contains(const QString &text) const
{
    for (const QString &line : lines()) {
        if (line.contains(text))
            return true;
    }
    return false;
}

int LogCapture::count(const QString &levelText, const QString &text) const
{
    // A line counts once however often the text occurs in it; an empty text matches every line,
    // which leaves the level to decide.
    int found = 0;
    for (const QString &line : lines()) {
        if (line.contains(levelText) && line.contains(text))
            ++found;
    }
    return found;
}

void LogCapture::clear()
{
    // Queued lines are not drained first, so they can still arrive after the clear.
    m_Destination->clear();
}

} // namespace KRTest
