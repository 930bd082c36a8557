/*
 * Finds a process's program by reading the exe link below the given root, and turns each doubtful
 * answer into an empty optional, so that a caller never gets an empty or partial path.
 */
#include "platform/KRProcessExecutables.h"

#include <QByteArray>
#include <QFile>

#include <unistd.h>

KRProcessExecutables::~KRProcessExecutables() = default;

KRProcessExecutables &KRProcessExecutables::systemProcesses()
{
    static KRProcProcessExecutables processes;
    return processes;
}

KRProcProcessExecutables::KRProcProcessExecutables(QString root) : m_Root(std::move(root)) {}

QString KRProcProcessExecutables::withoutDeletedMark(const QString &target)
{
    static const QString mark = QStringLiteral(" (deleted)");
    return target.endsWith(mark) ? target.chopped(mark.size()) : target;
}

std::optional<QString> KRProcProcessExecutables::executablePathForPid(qint64 pid) const
{
    if (pid <= 0)
        return std::nullopt;
    const QByteArray link = QFile::encodeName(QStringLiteral("%1/%2/exe").arg(m_Root).arg(pid));
    QByteArray buffer(4096, '\0');
    const ssize_t length = ::readlink(link.constData(), buffer.data(), size_t(buffer.size()));
    // readlink cuts a long target off silently, so a length that fills all 4096 bytes may be a
    // partial path and is refused; -1 is an error.
    if (length <= 0 || length >= buffer.size())
        return std::nullopt;
    buffer.truncate(int(length));
    const QString path = withoutDeletedMark(QFile::decodeName(buffer));
    if (path.isEmpty())
        return std::nullopt;
    return path;
}
