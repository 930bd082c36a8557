/*
 * Starts programs through KRTask, signals their process groups, and can collect a program's output
 * through a pipe.
 */
#include "KR/core/NSTask+KR.h"

#include <QStringDecoder>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace KR {

std::shared_ptr<KRTask> launchedTaskWithLaunchPath(const QString &path, const QStringList &arguments, int output)
{
    return KRTask::launch(path, arguments, output);
}

std::optional<QString> getTaskOutputWithLaunchPath(const QString &path, const QStringList &arguments)
{
    int pipe[2];
    // Close-on-exec keeps both ends out of programs started elsewhere meanwhile; a write end held
    // there would delay end of file.
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return std::nullopt;
    // This process must close its own write end before reading, or read would never report end of
    // file.
    auto task = KRTask::launch(path, arguments, pipe[1]);
    ::close(pipe[1]);
    if (!task) {
        ::close(pipe[0]);
        return std::nullopt;
    }
    QByteArray output;
    char buffer[4096];
    for (;;) {
        // A read interrupted by a signal (EINTR) is repeated; other errors end the loop and keep
        // the bytes read so far.
        const ssize_t n = ::read(pipe[0], buffer, sizeof buffer);
        if (n > 0)
            output.append(buffer, n);
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(pipe[0]);

    // Stateless makes a sequence cut off at the end an error; ConvertInitialBom leaves a leading
    // byte order mark in the text.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(output);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

void hup(KRTask &task)
{
    task.signalProcessGroup(SIGHUP);
}

void kill(KRTask &task)
{
    task.signalProcessGroup(SIGKILL);
}

} // namespace KR
