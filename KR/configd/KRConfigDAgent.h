// KRConfigDAgent: what KRConfigD needs of the privileged agent: the socket
// path of the configuration daemon's public channel, tokens for rights, and
// word of the agent going away. The agent connection is adapted to it
// (KRConfigDAgentConnection); tests give KRConfigD a small fake.
//
// Replies may come on any thread and even during the call; KRConfigD moves
// them to a later turn of the main loop. Every reply is called exactly once.
#pragma once

#include "base/KRError.h"
#include "base/KRSignal.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class KRConfigDAgent
{
public:
    using PathReply = std::function<void(const KRErrorOpt &error, const std::optional<QString> &path)>;
    using TokenReply = std::function<void(const KRErrorOpt &error, const std::optional<QByteArray> &token)>;

    virtual ~KRConfigDAgent();

    virtual void getPublicChannelSocketPathWithReply(PathReply reply) = 0;
    // A token for the process and the right's 32-byte external form.
    virtual void getAutTokenForPid(qint64 pid, const QByteArray &rights, TokenReply reply) = 0;
    // Called once when the connection to the agent breaks.
    [[nodiscard]] virtual std::shared_ptr<KRSignalSlotBase> subscribeForTermination(std::function<void()> block) = 0;
};
