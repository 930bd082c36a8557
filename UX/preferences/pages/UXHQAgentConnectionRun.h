// UXHQAgentConnectionRun: one press of Connect in the central-management
// connection sheet. It takes the configuration right, stops a running
// central-management agent first (its answer or a kDisconnectTimeout timer,
// whichever comes first; the later one does nothing) and sends the connect
// request with the record's data.
//
//   m_Run = UXHQAgentConnectionRun::create(configD, settings.vkHqConnection(), logUUID());
//   m_Run->start(KR::whileAlive(this, [](const auto &self, const KRErrorOpt &error) { ... }));
//
// The completion runs once: with the first failure, or with the connect's
// answer. Dropping the run ends it: its timer stops and later answers do
// nothing. The right may be answered within start() (see KRConfigD). Main
// thread.
#pragma once

#include "base/KRError.h"
#include "schema/hqconnection.pb.h"

#include <QString>

#include <memory>

class KRConfigD;
class KRTimer;

class UXHQAgentConnectionRun : public std::enable_shared_from_this<UXHQAgentConnectionRun>
{
    struct Private
    {
        explicit Private() = default;
    };

public:
    // The disconnect of a running agent waits this long for its answer.
    static constexpr double kDisconnectTimeout = 10;

    // logTag: whose run it is in the log (the sheet's).
    static std::shared_ptr<UXHQAgentConnectionRun> create(std::shared_ptr<KRConfigD> configD, vk::HQConnection data,
                                                          QString logTag);
    UXHQAgentConnectionRun(Private, std::shared_ptr<KRConfigD> configD, vk::HQConnection data, QString logTag);
    ~UXHQAgentConnectionRun();
    UXHQAgentConnectionRun(const UXHQAgentConnectionRun &) = delete;
    UXHQAgentConnectionRun &operator=(const UXHQAgentConnectionRun &) = delete;

    void start(KRCompletion completion);

private:
    void rightsAnswered(const KRErrorOpt &error);
    void disconnectEnded(const KRErrorOpt &error, bool timedOut);
    void sendConnect();
    void finish(const KRErrorOpt &error);

    std::shared_ptr<KRConfigD> m_ConfigD;
    vk::HQConnection m_Data;
    QString m_LogTag;
    KRCompletion m_Completion;
    std::shared_ptr<KRTimer> m_DisconnectTimer;
    bool m_DisconnectFinished = false; // the answer or the timer came
    bool m_ConnectSent = false;
};
