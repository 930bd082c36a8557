// Helpers of the transport tests: a socket pair whose far end the test drives
// with plain system calls, outcome records for completions.
#pragma once

#include "base/KRError.h"
#include "KR/io/KRConnection.h"
#include "KR/io/KRFileHandle.h"
#include "KR/io/KRStream.h"

#include <QByteArray>
#include <memory>

namespace KRIOTest {

// What a completion reported. Shared, so that a completion running after the
// test has ended touches nothing of the test's stack.
struct Outcome
{
    int calls = 0;
    QByteArray data;
    KRErrorOpt error;
    bool done() const { return calls > 0; }
    quint64 code() const { return KRIOErrorCodeOf(error); }
};
using OutcomePtr = std::shared_ptr<Outcome>;

KRRStream::ReadCompletion recordRead(const OutcomePtr &outcome);
KRWStream::WriteCompletion recordWrite(const OutcomePtr &outcome);
KRCompletion record(const OutcomePtr &outcome);

// Our end is a KRConnection; the far end is a blocking descriptor.
class SocketPeer
{
public:
    SocketPeer();
    ~SocketPeer();

    const std::shared_ptr<KRConnection> &connection() const { return m_Connection; }
    int peer() const { return m_Peer; }

    void send(const QByteArray &bytes) const;
    // What has arrived so far, without waiting.
    QByteArray receiveAvailable() const;
    void closePeer();

private:
    std::shared_ptr<KRConnection> m_Connection;
    int m_Peer = -1;
};

QByteArray bytes(std::initializer_list<unsigned char> values);

} // namespace KRIOTest
