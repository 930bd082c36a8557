// KRVelkaAgent: the operations of the privileged agent, in both directions.
// The application sends every operation but updateDeployProgress(), which
// the agent calls back while it deploys.
//
// Every reply is called exactly once. An absent error means success; a reply
// carrying an error carries nothing as its further values. "rights" is the
// 32-byte external form of an obtained right (KRAdminRights), passed on
// unchanged.
#pragma once

#include "base/KRError.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

using KRAgentReply = std::function<void(const KRErrorOpt &error)>;
using KRAgentDataReply = std::function<void(const KRErrorOpt &error, const std::optional<QByteArray> &data)>;
using KRAgentStringReply = std::function<void(const KRErrorOpt &error, const std::optional<QString> &text)>;
using KRAgentDateReply = std::function<void(const KRErrorOpt &error, const std::optional<QDateTime> &date)>;
// An error when the question was not answered (the agent not reached, gone,
// silent) or the agent failed it: then allowed is false and says nothing.
using KRAgentBoolReply = std::function<void(const KRErrorOpt &error, bool allowed)>;

class KRVelkaAgent
{
public:
    virtual ~KRVelkaAgent();

    virtual void getAutTokenForPid(qint64 pid, const QByteArray &rights, KRAgentDataReply reply) = 0;
    virtual void setConfig(const QByteArray &config, const QByteArray &rights, KRAgentReply reply) = 0;
    virtual void connectToHq(const QByteArray &connection, const QByteArray &rights, KRAgentReply reply) = 0;
    virtual void disconnectFromHqWithRights(const QByteArray &rights, KRAgentReply reply) = 0;
    virtual void rollbackUpdateWithRights(const QByteArray &rights, KRAgentDateReply reply) = 0;
    virtual void setPrivacyProtectionConfig(const QByteArray &config, KRAgentReply reply) = 0;
    virtual void deployBundleAtPath(const QString &path, bool hqMode, const QByteArray &rights,
                                    KRAgentStringReply reply) = 0;
    virtual void getVersionWithReply(KRAgentStringReply reply) = 0;
    virtual void getLaunchAgentRegistrationCommandWithReply(KRAgentStringReply reply) = 0;
    virtual void removeWithRights(const QByteArray &rights, KRAgentReply reply) = 0;
    virtual void getPublicChannelSocketPathWithReply(KRAgentStringReply reply) = 0;
    // Sent by the agent to the application.
    virtual void updateDeployProgress(double progress, qint64 stage, const QString &argument) = 0;
    virtual void copyItemAtPath(const QString &source, const QString &destination, const QByteArray &rights,
                                KRAgentReply reply) = 0;
    virtual void moveItemAtPath(const QString &source, const QString &destination, const QByteArray &rights,
                                KRAgentReply reply) = 0;
    virtual void removeItemAtPath(const QString &path, const QByteArray &rights, KRAgentReply reply) = 0;
    virtual void createDirectoryAtPath(const QString &path, bool intermediateDirectories, const QVariantMap &attributes,
                                       const QByteArray &rights, KRAgentReply reply) = 0;
    virtual void executeShellCommand(const QString &command, const QByteArray &rights, KRAgentReply reply) = 0;
    virtual void terminateApplicationByName(const QString &name, KRAgentReply reply) = 0;
    virtual void terminateApplicationByPath(const QString &path, KRAgentReply reply) = 0;
    virtual void terminateApplicationByPid(qint32 pid, KRAgentReply reply) = 0;
    virtual void terminateApplicationByBundleIdentifier(const QString &identifier, KRAgentReply reply) = 0;
    virtual void isKernelExtensionAllowed(const QString &identifier, KRAgentBoolReply reply) = 0;
    virtual void selfRemove(KRAgentReply reply) = 0;
};

// Receives deploy progress from the agent.
class KRVelkaAgentDeployDelegate
{
public:
    virtual ~KRVelkaAgentDeployDelegate();
    virtual void velkaAgent(KRVelkaAgent &agent, qint64 stage, const QString &argument, double progress) = 0;
};
