// Where the privileged agent listens and how a socket to it is opened.
//
// The agent runs as root; the application talks only to a peer whose user
// id (from the socket's credentials) is the expected one. Both are settings:
// tests run a fake agent as the current user on a socket of their own.
//
//   KRVelkaAgentSettings::setShared({path, getuid()});  // before first use
//
// KRAgentSocket also carries one request and its reply over a blocking socket
// for callers that must wait for the answer (the authorization service).
#pragma once

#include "base/KRError.h"

#include <QString>
#include <QtGlobal>
#include <string>

class KRAuthorityCancellation;

namespace vk {
class AgentRequest;
class AgentMessage;
} // namespace vk

extern const QString KRVelkaAgentDefaultSocketPath; // "/run/velka/agent.sock"

struct KRVelkaAgentSettings
{
    QString socketPath = KRVelkaAgentDefaultSocketPath;
    quint32 peerUid = 0; // root

    // The settings of the process-wide agent clients, made on first use.
    static KRVelkaAgentSettings shared();
    static void setShared(const KRVelkaAgentSettings &settings);
};

// Who is at the other end of a local socket, as the kernel reports it.
struct KRAgentPeer
{
    qint64 pid = 0;
    quint32 uid = 0;
    quint32 gid = 0;
};

namespace KRAgentSocket {

enum Result {
    Connected,
    NoSocket, // no socket could be made (bad path, no descriptors)
    Failed,   // nothing listens, or the peer is not the expected user
};

// Opens a non-blocking, close-on-exec stream socket to the agent and checks
// the peer's user id. On Connected *fd is the socket (the caller closes it);
// otherwise *error says why (the system's error: ENOENT no socket there,
// ECONNREFUSED nobody listens, EPERM the peer is not the expected user).
Result connect(const KRVelkaAgentSettings &settings, int *fd, KRErrorOpt *error);

// The peer credentials of a connected local socket.
bool peerOf(int fd, KRAgentPeer *peer);

// Sends one request over a new connection and waits at most timeoutMs
// (negative: no limit) for its reply. The request's serialized bytes are
// wiped after sending, since they may carry a password. Once cancellation
// (when given) is cancelled, nothing more is sent or waited for: the
// connection is shut and the error is KRIOErrorCancelled.
KRErrorOpt exchange(const KRVelkaAgentSettings &settings, const vk::AgentRequest &request,
                    vk::AgentMessage *reply, int timeoutMs, KRAuthorityCancellation *cancellation = nullptr);

// The error an agent message carries, or none.
KRErrorOpt errorOf(const vk::AgentMessage &message);
// Puts an error into an agent message.
void setError(vk::AgentMessage *message, const KRError &error);

// Overwrites and empties a buffer that held a secret.
void wipe(std::string &secret);
void wipe(QByteArray &secret);

} // namespace KRAgentSocket
