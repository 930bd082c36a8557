// KRLocalURLIntake: the single-instance hand-over of links over a local
// socket that only this user can reach, and the desktop entry that makes
// the program the handler of its scheme.
//
// Wire: the handing-over program writes each link as one line (UTF-8, line
// feed), then an empty line; the running program answers "ok" and a line
// feed once it has taken them. A hand-over of no link (a start of the
// program with nothing to open) is delivered as one empty text. A peer of another user is dropped unread; a
// line over 64 KiB, or more than 64 links, ends the connection. Main thread
// only (handOver blocks the caller for at most its time-out: call it before
// the event loop runs).
#pragma once

#include "platform/KRURLIntake.h"

#include <memory>
#include <vector>

class QLocalServer;
class QLocalSocket;
class QObject;

extern const QString KRURLScheme; // "velka"

class KRLocalURLIntake : public KRURLIntake
{
public:
    static constexpr qsizetype kMaxLine = 64 * 1024;
    static constexpr int kMaxLinks = 64;

    // Listens at socketPath; launchLinks are delivered first.
    KRLocalURLIntake(QString socketPath, QStringList launchLinks = {});
    ~KRLocalURLIntake() override;

    // False when another program listens at the path, or the path cannot be
    // listened at (a stale socket file is replaced).
    bool start(ReceiveBlock received) override;
    void stop() override;
    bool isListening() const;

    // Hands the links to the program listening at the path; true once it
    // answered that it took them.
    static bool handOver(const QString &socketPath, const QStringList &links, int timeoutMs = 3000);

    // The arguments after the program's own path that are links of the
    // scheme ("velka:..."), in order.
    static QStringList launchLinks(const QStringList &arguments);
    // "$XDG_RUNTIME_DIR/velka/url-handler.sock", else in a folder of this
    // user's own under the temporary folder; the folder is made (mode 0700)
    // and refused (an empty text) when another user owns it or can write to it.
    static QString defaultSocketPath();

    // The desktop entry that opens the scheme with the program:
    // "MimeType=x-scheme-handler/velka;" and "Exec=<program> %u".
    static QString desktopEntry(const QString &executable);
    // The user's applications folder ($XDG_DATA_HOME/applications, else
    // ~/.local/share/applications).
    static QString defaultApplicationsFolder();
    // Writes "velka-url-handler.desktop" there (the folder is made; nothing
    // is written when the entry is already as it should be); false with the
    // reason.
    static bool installDesktopEntry(const QString &folder, const QString &executable, QString *error);
    // The program's path as one argument of an Exec line.
    static QString execArgument(const QString &path);

private:
    struct Connection;

    void accept();
    void receive(const std::shared_ptr<Connection> &connection);
    void drop(QLocalSocket *socket);

    const QString m_SocketPath;
    QStringList m_LaunchLinks;
    ReceiveBlock m_Received;
    std::unique_ptr<QObject> m_Context; // the server and its sockets
    QLocalServer *m_Server = nullptr;
    std::vector<std::shared_ptr<Connection>> m_Connections;
};
