// KRSimControl: where the simulator's commands come from. It reads command
// lines from a descriptor (standard input) and from the connections of a
// local control socket, hands each line to the executor and sends its reply
// back: to the output for the descriptor, to the connection for the socket.
//
//   KRSimControl control([=](const QString &line) { return simulator->execute(line); }, print);
//   control.readCommands(STDIN_FILENO, [] { ... end of input ... });
//   control.listen(simulator->paths().control, &error);
//
// The control socket is open to this user only. A line longer than 1 MiB
// ends its connection (or, on the descriptor, is refused). Main thread only.
//
// KRSimControlClient sends one line to a running simulator's control socket
// and hands over its reply (detail lines, then "ok ..." or "error: ...").
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class QLocalServer;
class QLocalSocket;
class QObject;
class QSocketNotifier;

class KRSimControl
{
public:
    using Executor = std::function<QStringList(const QString &line)>;
    using Output = std::function<void(const QString &line)>;

    static constexpr qsizetype kMaxLine = 1 << 20;

    KRSimControl(Executor executor, Output output);
    ~KRSimControl();
    KRSimControl(const KRSimControl &) = delete;
    KRSimControl &operator=(const KRSimControl &) = delete;

    // Reads lines from the descriptor until its end, then calls endOfInput.
    void readCommands(int fd, std::function<void()> endOfInput);
    // Serves the control socket (replacing a stale one); false with the reason.
    bool listen(const QString &path, QString *error);
    // Stops reading and serving; the socket file is removed.
    void close();
    // The complete lines of a buffer, taken out of it.
    static QStringList takeLines(QByteArray &buffer);

    int connectionCount() const { return int(m_Connections.size()); }

private:
    struct Connection;

    void readDescriptor();
    void accept();
    void receive(const std::shared_ptr<Connection> &connection);
    void drop(QLocalSocket *socket);

    Executor m_Executor;
    Output m_Output;
    std::unique_ptr<QObject> m_Context; // parent of the notifier, the server and its sockets
    int m_Fd = -1;
    QSocketNotifier *m_Notifier = nullptr;
    QByteArray m_Input;
    bool m_Discarding = false; // the rest of an overlong line
    std::function<void()> m_EndOfInput;
    QLocalServer *m_Server = nullptr;
    QString m_SocketPath;
    std::vector<std::shared_ptr<Connection>> m_Connections;
};

class KRSimControlClient
{
public:
    // The reply's lines; or none, with why nothing came.
    using Done = std::function<void(const QStringList &reply, const QString &failure)>;
    static constexpr double kTimeout = 30;

    KRSimControlClient(QString socketPath, QString line, Done done);
    ~KRSimControlClient();
    KRSimControlClient(const KRSimControlClient &) = delete;
    KRSimControlClient &operator=(const KRSimControlClient &) = delete;

    // Connects and sends; done is called once, on a later turn, within kTimeout.
    void start();
    // Whether the reply carries out the command ("ok").
    static bool isCarriedOut(const QStringList &reply);

private:
    void receive();
    void finish(const QString &failure);

    const QString m_SocketPath;
    const QString m_Line;
    Done m_Done;
    std::unique_ptr<QObject> m_Context; // parent of the socket
    QLocalSocket *m_Socket = nullptr;
    QByteArray m_Buffer;
    QStringList m_Reply;
};
