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

    int connectionCount() const { return int(m_Connections.size()); }

private:
    struct Connection;

    void readDescriptor();
    void accept();
    void receive(const std::shared_ptr<Connection> &connection);
    void drop(QLocalSocket *socket);
    // The complete lines of a buffer, taken out of it.
    static QStringList takeLines(QByteArray &buffer);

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
