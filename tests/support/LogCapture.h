// LogCapture: collects the lines of the shared log (KRLog::defaultLog()) while
// it lives.
//
//   KRTest::LogCapture log(KRLogLevelDebug);
//   ...
//   EXPECT_TRUE(log.contains(QStringLiteral("allocated")));
//   EXPECT_EQ(log.count(QStringLiteral("[ERROR]"), QStringLiteral("lost")), 1);
//
// It puts its own destination and the given level in place and restores the
// previous ones when it ends. The log hands lines written on other threads to
// the destination on a later turn of the main loop: construct with
// DrainQueued to have lines() (and the end) run what is queued first.
// Reading is safe from any thread. Captures nest: each restores what it found.
#pragma once

#include "base/KRLog.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace KRTest {

class LogCapture
{
public:
    enum Delivery { AsWritten, DrainQueued };

    explicit LogCapture(unsigned level = KRLogLevelDebug, Delivery delivery = AsWritten);
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const;
    // The lines joined with line feeds.
    QString text() const;
    // Whether any line contains text.
    bool contains(const QString &text) const;
    // Lines that contain the level's text ("[ERROR]") and text.
    int count(const QString &levelText, const QString &text = QString()) const;
    void clear();
    // Called with each line as it arrives, after it is kept (to act at the
    // moment something is logged).
    void onLine(std::function<void(const QString &line)> callback);

private:
    class Destination;
    std::shared_ptr<Destination> m_Destination;
    std::shared_ptr<KRLogDestination> m_Previous;
    unsigned m_PreviousLevel;
    Delivery m_Delivery;
};

} // namespace KRTest
