// KRURLIntake: how links of the program's own URL scheme ("velka:...")
// reach the running program. The desktop opens such a link by starting the
// program with the link as its argument (the desktop entry names the
// scheme); a program started so while another runs hands the link over to
// that one and ends.
//
//   // at start, before anything else:
//   if (KRLocalURLIntake::handOver(KRLocalURLIntake::defaultSocketPath(), links)) return 0;
//   auto intake = std::make_shared<KRLocalURLIntake>(KRLocalURLIntake::defaultSocketPath(), links);
//   intake->start([](const QString &text) { ... });
//
// Texts are delivered as received, unchecked: the receiver decides what a
// valid link is. Delivery runs on the loop of the thread that started the
// intake, never inside start(); the links the program was started with come
// first. KRFakeURLIntake is driven by tests. Main thread only.
#pragma once

#include "base/KRLog.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class KRURLIntake
{
public:
    using ReceiveBlock = std::function<void(const QString &text)>;

    virtual ~KRURLIntake();

    // Starts delivering; false when this program cannot receive links (another
    // instance receives them).
    virtual bool start(ReceiveBlock received) = 0;
    // Stops delivering at once.
    virtual void stop() = 0;

    // What the intake refused or dropped, one line in words, for the log,
    // at its level: what it recovers from by itself (a full queue, a start
    // that gave up or sent too much) at info, a failure of its own at error.
    using ReportBlock = std::function<void(const QString &line, KRLogLevel level)>;
    void setReportBlock(ReportBlock block) { m_Report = std::move(block); }

protected:
    void report(const QString &line, KRLogLevel level = KRLogLevelInfo) const
    {
        if (m_Report)
            m_Report(line, level);
    }

private:
    ReportBlock m_Report;
};
