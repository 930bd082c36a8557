/*
 * Turns the event loop for tests, until a condition holds or for a fixed number of rounds, and
 * hands out paths set at compile time.
 */
#include "tests/support/TestSupport.h"

#include "platform/KRLoadableModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>

namespace KRTest {

bool waitFor(const std::function<bool()> &predicate, int timeoutMs)
{
    // Asked once per round of events, never twice in a row.
    QDeadlineTimer deadline(timeoutMs);
    if (predicate())
        return true;
    for (;;) {
        // With a time-out of 0 the predicate is asked once and no events run.
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents();
        if (predicate())
            return true;
        QThread::usleep(200);
    }
}

void drainEvents()
{
    // Repeated because handling one event can queue others; nothing checks that the queue is empty
    // at the end.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

} // namespace KRTest

QString KRTest::sourceDir()
{
    return QStringLiteral(VK_SOURCE_DIR);
}

void KRTest::useBuiltModules()
{
    KR::setModuleFolders({QStringLiteral(VK_MODULE_BUILD_DIR)});
}
