// Fuzz target: the single-instance hand-over's line protocol, as the running
// program reads it: a real intake on a local socket, and a peer that writes
// the input in arrivals of a size the input chooses, then waits for the
// answer or hangs up. Whatever arrives, every link handed on is one line,
// the intake keeps listening, and nothing is left behind.
//
// Input: byte 0 chooses the arrival size (0: 4096, else 1..255 bytes), the
// rest is what the peer writes.
#include "fuzz/FuzzSupport.h"
#include "platform/KRLocalURLIntake.h"

#include <QLocalSocket>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

struct Intake {
    QTemporaryDir folder;
    QString path = folder.filePath(QStringLiteral("intake.sock"));
    KRLocalURLIntake intake{path};
    QStringList received;
};

Intake &intake()
{
    static Intake *shared = [] {
        auto *made = new Intake;
        if (!made->intake.start([made](const QString &text) { made->received << text; }))
            std::abort();
        return made;
    }();
    return *shared;
}

void turn()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    VKFuzz::setUp("KRURLIntakeFuzz");
    Intake &shared = intake();
    shared.received.clear();
    if (size == 0)
        return 0;
    const qsizetype arrival = data[0] == 0 ? 4096 : data[0];
    const QByteArray input = VKFuzz::bytes(data + 1, size - 1);

    QLocalSocket peer;
    peer.connectToServer(shared.path);
    if (!peer.waitForConnected(1000))
        std::abort(); // the intake stopped listening
    QByteArray answer;
    for (qsizetype from = 0; from < input.size() && peer.state() == QLocalSocket::ConnectedState; from += arrival) {
        peer.write(input.mid(from, arrival));
        for (int round = 0; round < 100 && peer.bytesToWrite() > 0 && peer.state() == QLocalSocket::ConnectedState; ++round) {
            peer.flush();
            turn();
        }
        turn();
    }
    // The answer, a hang-up by the intake, or nothing (an unfinished hand-over).
    for (int round = 0; round < 50 && peer.state() == QLocalSocket::ConnectedState && !answer.contains('\n'); ++round) {
        turn();
        answer += peer.readAll();
    }
    if (answer.size() > 4096)
        std::abort(); // the answer is a line or two
    peer.abort();
    for (int round = 0; round < 5; ++round)
        turn();

    for (const QString &link : shared.received)
        if (link.contains(QLatin1Char('\n')))
            std::abort();
    if (!shared.intake.isListening())
        std::abort();
    return 0;
}
