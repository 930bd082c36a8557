// VelkaDesktop: the desktop program put together: the popover controller
// with its status item and screens, the manager controller, the deploy
// tool and the application delegate, over the given clients.
//
//   auto desktop = VelkaDesktop::create(VelkaDesktop::Environment::shared());
//   desktop->start();                          // the delegate's launch
//   desktop->openFiles({"/home/me/file"});
//   desktop->reopen();                         // the launcher started it again
//   ...
//   desktop->terminate();                      // before the event loop ends
//
// What later starts of the program hand over arrives through the intake
// (Environment::intake): files are scanned, links of the program's scheme
// go to the popover's URL queue, and a start with nothing to hand over
// shows and raises the popover.
//
// The one place the program's parts are chosen: makers of screens and
// managers built on other branches are filled here when they exist.
// Main thread only.
#pragma once

#include "UX/core/UXCore.h"
#include "UX/core/UXDeployTool.h"
#include "UX/core/UXManagerController.h"
#include "UX/popover/UXPopoverScreens.h"

#include <QStringList>
#include <memory>

class AppDelegate;
class AppOpenIntake;
class KRURLIntake;
class UXPopoverControllerPro;
class UXStatusBar;
class UXURLHandler;
class KRVersionFile;

class VelkaDesktop
{
public:
    struct Environment
    {
        UXDeployToolPro::Services deploy;             // agent, right, installer, core services
        std::shared_ptr<UXConfigPro> config;
        std::shared_ptr<UXPersistentData> persistentData;
        std::shared_ptr<UXStatusBar> statusBar;
        // What later starts hand over; the desktop starts it (may be null).
        std::shared_ptr<KRURLIntake> intake;
        std::shared_ptr<UXURLHandler> urlHandler;     // may be null (made over the intake)
        UXPopoverScreens screens;                     // empty makers: filled in
        UXManagerMakers makers;
        // The suite's version file, for the new-version notice (may be null).
        std::shared_ptr<KRVersionFile> versionFile;

        // The process's own: the shared clients, the system's panel.
        static Environment shared();
    };

    static std::shared_ptr<VelkaDesktop> create(Environment environment);
    ~VelkaDesktop();

    void start();
    void openFiles(const QStringList &paths);
    // Shows the popover and brings it to the front.
    void reopen();
    void terminate();

    const std::shared_ptr<UXPopoverControllerPro> &popover() const { return m_Popover; }
    const std::shared_ptr<UXManagerControllerPro> &managers() const { return m_Managers; }
    const std::shared_ptr<UXDeployToolPro> &deployTool() const { return m_DeployTool; }
    const std::shared_ptr<AppDelegate> &delegate() const { return m_Delegate; }

    // The screens of this program that exist now.
    static void fillScreens(UXPopoverScreens &screens);

private:
    VelkaDesktop() = default;

    std::shared_ptr<UXPopoverControllerPro> m_Popover;
    std::shared_ptr<UXManagerControllerPro> m_Managers;
    std::shared_ptr<UXDeployToolPro> m_DeployTool;
    std::shared_ptr<AppDelegate> m_Delegate;
    std::shared_ptr<AppOpenIntake> m_Intake;
    bool m_Terminated = false;
};
