/*
 * Turns SIGTERM, SIGINT and SIGHUP into calls on the main loop through a non-blocking socket pair.
 * The handler writes the signal's number as one byte, and a notifier on the other end wakes the
 * loop, where read() calls the block. Descriptors and earlier actions are process-wide, since a
 * handler gets no object; the first descriptor doubles as the mark that a watch exists.
 */
#include "app/VelkaSignals.h"

#include <QByteArray>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pair's ends: the handler writes to the first, the loop reads the second.
int g_EndingSockets[2] = {-1, -1};
struct sigaction g_EndingPreviousActions[std::size(kEndingSignals)];

void endingSignalHandler(int signal)
{
    const char byte = char(signal);
    // The write may change errno, and the interrupted code may be about to read it.
    const int saved = errno;
    [[maybe_unused]] const ssize_t written = ::write(g_EndingSockets[0], &byte, 1);
    errno = saved;
}

} // namespace

VelkaSignals::VelkaSignals(std::function<void(int signal)> received) : m_Received(std::move(received))
{
    if (g_EndingSockets[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_EndingSockets) != 0) {
        g_EndingSockets[0] = g_EndingSockets[1] = -1;
        return;
    }
    m_Watching = true;
    m_Notifier = std::make_unique<QSocketNotifier>(g_EndingSockets[1], QSocketNotifier::Read);
    QObject::connect(m_Notifier.get(), &QSocketNotifier::activated, m_Notifier.get(), [this] { read(); });
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = &endingSignalHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
        ::sigaction(kEndingSignals[i], nullptr, &g_EndingPreviousActions[i]);
        // Ignored by whoever started the program (nohup, a shell's
        // background job): it stays ignored.
        if (g_EndingPreviousActions[i].sa_handler != SIG_IGN)
            ::sigaction(kEndingSignals[i], &action, nullptr);
    }
}

VelkaSignals::~VelkaSignals()
{
    if (!m_Watching)
        return;
    // The old actions return before the sockets close, so the handler cannot write to a closed or
    // reused descriptor.
    for (size_t i = 0; i < std::size(kEndingSignals); ++i)
        ::sigaction(kEndingSignals[i], &g_EndingPreviousActions[i], nullptr);
    m_Notifier.reset();
    ::close(g_EndingSockets[0]);
    ::close(g_EndingSockets[1]);
    g_EndingSockets[0] = g_EndingSockets[1] = -1;
}

void VelkaSignals::read()
{
    // Emptied before any block runs, since a block may close these sockets. Twenty waiting bytes
    // come as 16, then 4, then a failing read ends the loop.
    QByteArray received;
    char bytes[16];
    for (;;) {
        const ssize_t count = ::read(g_EndingSockets[1], bytes, sizeof bytes);
        if (count <= 0)
            break;
        received.append(bytes, qsizetype(count));
    }
    // Each signal in turn; the block may end this watch.
    const std::weak_ptr<void> alive = m_Alive;
    // The copy keeps the callable alive if it destroys this object while running.
    const auto block = m_Received;
    for (const char signal : std::as_const(received)) {
        if (alive.expired() || !block)
            return;
        block(int(signal));
    }
}
