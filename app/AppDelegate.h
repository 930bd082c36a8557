// AppDelegate: the root of the program. It owns the manager controller and
// the popover controller; at launch it fixes the log level and asks the
// deploy tool for cores; at each core it rebuilds the managers and applies
// the log settings of the GUI's configuration (application 100), then again
// at every change of that configuration (a change of the level is written
// to the log, not to the terminal). Files opened with the program go to
// the popover as one set per request; whether the program may end is the
// popover's answer (the user's quit is refused, the session's end and
// termination signals are not).
//
//   auto delegate = AppDelegate::create({popover, managers, deployTool});
//   delegate->applicationDidFinishLaunching();
//   delegate->openFiles({"/home/me/file"});
//
// A log file named by the configuration is opened only if it is (or is
// made as) a regular file of this user, appended to, never through a
// symbolic link, created with mode 0600; otherwise the default destination
// is used. Main thread only.
#pragma once

#include "base/KRSignal.h"
#include "UX/application/UXPopoverController.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class KRLogDestination;
class UXCorePro;
class UXDeployTool;
class UXManagerControllerPro;

class AppDelegate : public std::enable_shared_from_this<AppDelegate>
{
    struct Private
    {
        explicit Private() = default;
    };

public:
    struct Services
    {
        std::shared_ptr<UXPopoverController> popover;
        std::shared_ptr<UXManagerControllerPro> manager;
        std::shared_ptr<UXDeployTool> deployTool;
        // Where "LogLevel changed ..." goes; empty: the log, at information level.
        std::function<void(const QString &line)> console;
    };

    static std::shared_ptr<AppDelegate> create(Services services);
    AppDelegate(Private, Services services);
    ~AppDelegate();

    const Services &services() const { return m_Services; }
    const std::shared_ptr<UXCorePro> &core() const { return m_Core; }

    void applicationDidFinishLaunching();
    // Asks the deploy tool for cores (at launch; again after a failed start).
    void startDeployment();
    // application:openFiles: — duplicates collapse.
    void openFiles(const QStringList &paths);
    UXTerminateReply applicationShouldTerminate(UXTerminationRequest request) const;

    // The hook of the configuration changes; 100 applies the log settings.
    void configChanged(int application);

    // The file-log destination for a path, or null when the path is not
    // usable (see above).
    static std::shared_ptr<KRLogDestination> safeFileDestination(const QString &path);

private:
    void coreArrived(const std::shared_ptr<UXCorePro> &core);
    void applyLogSettings();

    Services m_Services;
    std::shared_ptr<UXCorePro> m_Core;
    KRSubscriptions m_ConfigSlot;
};
