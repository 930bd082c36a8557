// A stand-in of GNOME's settings tool that answers with a proxy set by hand
// once the test lets it. Header only.
//
//   environment.insert("PATH", KRTest::writeWaitingGSettings(dir, release, "gnome.example"));
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

namespace KRTest {

// Writes folder/bin/gsettings: asked for the proxy mode it waits until the
// FIFO release is opened for writing, then says "manual"; the http schema's
// lines name host, port 3128. Returns the PATH that finds it first (empty
// when it cannot be written).
inline QString writeWaitingGSettings(const QString &folder, const QString &release, const QByteArray &host)
{
    if (!QDir(folder).mkpath(QStringLiteral("bin")))
        return {};
    QFile tool(QDir(folder).filePath(QStringLiteral("bin/gsettings")));
    if (!tool.open(QIODevice::WriteOnly))
        return {};
    tool.write("#!/bin/sh\n"
               "if [ \"$1\" = get ]; then cat \"" + QFile::encodeName(release) + "\" > /dev/null; echo \"'manual'\"; exit 0; fi\n"
               "echo \"org.gnome.system.proxy.http host '" + host + "'\"\n"
               "echo \"org.gnome.system.proxy.http port 3128\"\n");
    tool.close();
    if (!tool.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return {};
    return QDir(folder).filePath(QStringLiteral("bin")) + QStringLiteral(":/usr/bin:/bin");
}

} // namespace KRTest
