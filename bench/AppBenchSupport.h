// What the program's benchmarks share: the program's environment over the
// suite's clients, as app/ assembles it (a fake status bar, no sleep
// inhibitor), and a virtual X display for runs without one.
//
//   VelkaDesktop::Environment environment = AppBench::environment(clients, defaults);
//   QProcess xvfb;
//   const QString display = AppBench::startVirtualDisplay(xvfb); // ":N", or empty
#pragma once

#include "KR/agent/KRAdminRights.h"
#include "KR/agent/KRAgentAuthority.h"
#include "KR/configd/KRVelkaVersion.h"
#include "UX/application/UXAgentInstaller.h"
#include "UX/settings/UXConfigPro.h"
#include "UX/settings/UXPersistentData.h"
#include "app/KRSuiteClients.h"
#include "app/VelkaDesktop.h"
#include "platform/KRFakeSleepInhibitor.h"
#include "platform/KRNotificationCenter.h"
#include "platform/KRSystemClock.h"
#include "tools/fakes/ux/UXFakeStatusBar.h"

#include <QProcess>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace AppBench {

inline VelkaDesktop::Environment environment(const std::shared_ptr<KRSuiteClients> &clients, KRUserDefaults &defaults)
{
    VelkaDesktop::Environment environment;
    environment.deploy.agent = clients->agent;
    environment.deploy.rights = std::make_shared<KRAdminRights>(KRServiceManagementRightName, clients->authority.get());
    environment.deploy.installer = UXAgentInstaller::systemInstaller();
    environment.deploy.core.configD = clients->configD;
    environment.deploy.core.fileCheck = clients->fileCheck;
    environment.deploy.core.adminRights = clients->adminRights;
    environment.deploy.core.configRights = clients->configRights;
    environment.deploy.core.sleepInhibitor = std::make_shared<KRFakeSleepInhibitor>();
    environment.deploy.core.notificationCenter = std::make_shared<KRNotificationCenter>();
    environment.deploy.core.clock = KRSystemClock::createSystemClock();
    environment.deploy.core.agent = clients->agent;
    environment.deploy.bundleVersion = KR::version();
    environment.config = UXConfigPro::create(clients->configD, defaults);
    environment.persistentData = std::make_shared<UXPersistentData>(defaults);
    environment.statusBar = std::make_shared<UXFakeStatusBar>();
    environment.makers.makePowerAdapterState = [] { return std::shared_ptr<UXPowerAdapterState>(); };
    return environment;
}

// A virtual X server: its display name (":N"), or empty when it could not start.
inline QString startVirtualDisplay(QProcess &server)
{
    int pipe[2];
    if (::pipe(pipe) != 0)
        return {};
    server.setProgram(QStringLiteral("Xvfb"));
    server.setArguments({QStringLiteral("-displayfd"), QString::number(pipe[1]), QStringLiteral("-screen"),
                         QStringLiteral("0"), QStringLiteral("1920x1080x24"), QStringLiteral("-nolisten"),
                         QStringLiteral("tcp")});
    server.setStandardOutputFile(QProcess::nullDevice());
    server.setStandardErrorFile(QProcess::nullDevice());
    server.setChildProcessModifier([fd = pipe[1]] { ::fcntl(fd, F_SETFD, 0); });
    server.start();
    ::close(pipe[1]);
    QByteArray number;
    pollfd reading{pipe[0], POLLIN, 0};
    while (::poll(&reading, 1, 10000) > 0) {
        char byte;
        if (::read(pipe[0], &byte, 1) != 1 || byte == '\n')
            break;
        number.append(byte);
    }
    ::close(pipe[0]);
    return number.isEmpty() ? QString() : QStringLiteral(":") + QString::fromLatin1(number);
}

} // namespace AppBench
