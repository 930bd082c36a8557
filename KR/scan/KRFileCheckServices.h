// What the file-checker client needs from the rest of the application, as
// small interfaces: the configuration daemon (the file checker's socket,
// readiness, revoking tokens), the issuer of rights tokens (the privileged
// agent) and the observer of mounted volumes. The service and its
// connections are given them when they are made; tests give fakes.
//
// Main thread only, except where a method says otherwise.
#pragma once

#include "base/KRError.h"
#include "base/KRSignal.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class KRFileCheckConfigD
{
public:
    using SocketReply = std::function<void(const KRErrorOpt &error, const std::optional<QString> &path)>;

    virtual ~KRFileCheckConfigD();

    virtual bool isReady() const = 0;
    // Calls block at every readiness until the slot ends; on a later turn
    // as well when the daemon is ready now.
    [[nodiscard]] virtual std::shared_ptr<KRSignalSlotBase> waitForReady(std::function<void()> block) = 0;
    // Calls block at every loss of the daemon until the slot ends; on a later
    // turn as well when it is not connected now.
    [[nodiscard]] virtual std::shared_ptr<KRSignalSlotBase> waitForDisconnect(std::function<void()> block) = 0;
    // The file checker's socket for this process's user; called once.
    virtual void getFileCheckSocket(SocketReply reply) = 0;
    // Has the daemon revoke a rights token; called once.
    virtual void revokeToken(const QByteArray &token, KRCompletion completion) = 0;
};

class KRFileCheckTokenIssuer
{
public:
    using TokenReply = std::function<void(const KRErrorOpt &error, const std::optional<QByteArray> &token)>;

    virtual ~KRFileCheckTokenIssuer();

    // A token of the right (its external form) for the process; the reply
    // may come on any thread.
    virtual void getAuthToken(qint64 pid, const QByteArray &rights, TokenReply reply) = 0;
};

class KRVolumeObserver
{
public:
    virtual ~KRVolumeObserver();

    // Calls block once on a later turn, then after every change of the
    // mounted volumes, until the slot ends.
    [[nodiscard]] virtual std::shared_ptr<KRSignalSlotBase> subscribeToVolumeChanges(std::function<void()> block) = 0;
};

class KRConfigD;
class KRMountObserver;
class KRVelkaAgent;

// The configuration-daemon client as the file-checker service needs it.
class KRConfigDFileCheckLink : public KRFileCheckConfigD
{
public:
    explicit KRConfigDFileCheckLink(std::shared_ptr<KRConfigD> configD);
    bool isReady() const override;
    [[nodiscard]] std::shared_ptr<KRSignalSlotBase> waitForReady(std::function<void()> block) override;
    [[nodiscard]] std::shared_ptr<KRSignalSlotBase> waitForDisconnect(std::function<void()> block) override;
    void getFileCheckSocket(SocketReply reply) override;
    void revokeToken(const QByteArray &token, KRCompletion completion) override;

private:
    std::shared_ptr<KRConfigD> m_ConfigD;
};

// Tokens from the privileged agent.
class KRAgentTokenIssuer : public KRFileCheckTokenIssuer
{
public:
    explicit KRAgentTokenIssuer(std::shared_ptr<KRVelkaAgent> agent);
    void getAuthToken(qint64 pid, const QByteArray &rights, TokenReply reply) override;

private:
    std::shared_ptr<KRVelkaAgent> m_Agent;
};

// The mounted volumes as the system's mount observer reports them.
class KRMountVolumeObserver : public KRVolumeObserver
{
public:
    explicit KRMountVolumeObserver(std::shared_ptr<KRMountObserver> observer);
    [[nodiscard]] std::shared_ptr<KRSignalSlotBase> subscribeToVolumeChanges(std::function<void()> block) override;

private:
    std::shared_ptr<KRMountObserver> m_Observer;
};
