// UXHQAgentWellFile: what a file handed to the central-management
// connection sheet's well turned out to be (a certificate, the server's
// public key, a central-management settings file or nothing usable), and the
// checks behind it. The file is read bounded and never waited on (a FIFO, a
// device or a file over kMaxSize is refused, with an error that says why).
//
//   UXHQAgentWellFile file = UXHQAgentWellFile::read(path);   // any thread
//   if (file.readError) ... UXHQAgentWellFile::alertForUnreadableFile(path, *file.readError) ...
//
// read() runs on any thread; readOnWorker() and the alert on the main thread.
#pragma once

#include "base/KRError.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class KRHQConfigFile;
class UXAlert;

struct UXHQAgentWellFile
{
    // What a certificate, key or central-management settings file can be.
    static constexpr qint64 kMaxSize = 1024 * 1024;
    // The first line of a PEM certificate and its end.
    static const QString kCertificateBeginMarker;
    static const QString kCertificateEndMarker;

    KRErrorOpt readError; // set when the file could not be read at all
    QByteArray bytes;
    bool certificate = false;
    bool publicKey = false;
    std::shared_ptr<KRHQConfigFile> settingsFile; // neither marker, but a settings file

    // Reads and classifies the file. Any thread.
    static UXHQAgentWellFile read(const QString &path);
    // read() on a worker thread; the completion runs on the main loop, on a
    // later turn.
    static void readOnWorker(const QString &path, std::function<void(UXHQAgentWellFile)> completion);

    // Whether the file's text has the begin marker followed by something
    // before the end marker (or the end of the text). The file is read as
    // the well reads it.
    static bool isValidFile(const QString &path, const QString &beginMarker, const QString &endMarker);
    // The same test on bytes already read; the path names them in the log.
    static bool isValidData(const QByteArray &bytes, const QString &path, const QString &beginMarker,
                            const QString &endMarker);
    // The alert for a file the well could not read.
    static std::shared_ptr<UXAlert> alertForUnreadableFile(const QString &path, const KRError &error);
};
