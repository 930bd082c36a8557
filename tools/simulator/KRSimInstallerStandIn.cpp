/*
 * Writes, recognises and removes a shell script that takes the place of the installer helper.
 * text() builds the script, write() makes its paths absolute and stores it with execute rights,
 * and remove() deletes it again. Both write() and remove() ask isStandIn() first, which compares
 * the start of the file with kMark, so the mark at the head of the script decides what may be
 * replaced or deleted.
 */
#include "tools/simulator/KRSimInstallerStandIn.h"
#include "tools/simulator/KRSimulator.h"

#include "base/KRSmallFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace KRSimInstallerStandIn {

// Serves both as the script's first lines and as what isStandIn() compares. After a change here,
// scripts written earlier no longer match: write() refuses to replace them and remove() leaves
// them.
const QString kMark = QStringLiteral("#!/bin/sh\n# velka-sim: a stand-in for the suite's installer helper\n");

namespace {

// A word for sh that stays one word, whatever it holds.
QString quoted(const QString &word)
{
    QString text = word;
    // Nothing can be escaped inside single quotes, so each quote closes the word, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'.
    text.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

} // namespace

QString text(const QString &simulator, const QString &directory, uid_t owner, gid_t group)
{
    // Run as root (through pkexec) for another user, the simulator, which
    // is that user's file, runs as that user: root runs nothing anyone
    // else could have changed.
    return kMark + QStringLiteral(
        "# Run as \"velka-install-agent install com.velka.agent\", it has the simulator\n"
        "# in its directory install its agent, and ends with 0 once the agent listens.\n"
        "if [ \"$#\" -ne 2 ] || [ \"$1\" != install ] || [ \"$2\" != com.velka.agent ]; then\n"
        "    echo \"usage: $0 install com.velka.agent\" >&2\n"
        "    exit 2\n"
        "fi\n"
        "if [ \"$(/usr/bin/id -u)\" -eq 0 ] && [ %3 -ne 0 ]; then\n"
        "    exec /usr/bin/setpriv --reuid=%3 --regid=%4 --clear-groups -- %1 --dir %2 --command 'agent install'\n"
        "fi\n"
        "exec %1 --dir %2 --command 'agent install'\n")
                       .arg(quoted(simulator), quoted(directory))
                       .arg(owner)
                       .arg(group);
}

bool isStandIn(const QString &path)
{
    const QByteArray mark = kMark.toUtf8();
    const std::optional<QByteArray> start = KR::contentsOfSmallFile(path, mark.size(), nullptr, KRSmallFileFirstBytes);
    return start && *start == mark;
}

bool write(const QString &path, const QString &simulator, const QString &directory, QString *error)
{
    return write(path, simulator, directory, getuid(), getgid(), error);
}

bool write(const QString &path, const QString &simulator, const QString &directory, uid_t owner, gid_t group,
           QString *error)
{
    const QFileInfo info(path);
    if (info.exists() && !isStandIn(path)) {
        *error = QStringLiteral("%1 is there and is no stand-in of velka-sim: not replaced").arg(path);
        return false;
    }
    // The script may be started from another working directory, so relative paths would lead
    // elsewhere.
    const QByteArray script =
        text(QFileInfo(simulator).absoluteFilePath(), QDir(directory).absolutePath(), owner, group).toUtf8();
    if (!KRSimulator::writeFile(path, script, error))
        return false;
    // Mode 0755. On failure the script stays written, though false is returned.
    if (!QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                         QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                         QFileDevice::ExeOther)) {
        *error = QStringLiteral("cannot make %1 executable").arg(path);
        return false;
    }
    return true;
}

void remove(const QString &path)
{
    if (isStandIn(path))
        QFile::remove(path);
}

} // namespace KRSimInstallerStandIn
