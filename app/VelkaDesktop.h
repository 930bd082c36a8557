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
// shows and raises the popover. The program's own links opened inside it
// (a notification's click, a sheet's "Details…") go through the shared
// workspace to the same queue from start() until terminate().
//
// With a suite folder (a simulated suite, velka-sim) every file of the
// suite is read there: the version file, the list of loaded kernel modules
// and the news server; nothing of an installed suite is read.
//
// The one place the program's parts are chosen: makers of screens and
// managers built on other branches are filled here when they exist.
// Main thread only.
#pragma once

#include "UX/application/UXCore.h"
#include "UX/application/UXDeployTool.h"
#include "app/UXManagerController.h"
#include "UX/popover/UXPopoverScreens.h"

#include <QString>
#include <QStringList>
#include <memory>

class AppDelegate;
class AppOpenIntake;
class KRURLIntake;
class UXDeployWindowController;
class UXPopoverControllerPro;
class UXPopoverIconControllerPro;
class UXPreferencesWindowControllerPro;
class UXStatusBar;
class UXURLHandler;
class UXWorkspace;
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
        // The status item when it was made before the desktop (VelkaLaunch);
        // null: the popover makes it.
        std::shared_ptr<UXPopoverIconControllerPro> statusItem;
        // What later starts hand over; the desktop starts it (may be null).
        std::shared_ptr<KRURLIntake> intake;
        std::shared_ptr<UXURLHandler> urlHandler;     // may be null (made over the intake)
        UXPopoverScreens screens;                     // empty makers: filled in
        UXManagerMakers makers;
        // The suite's version file, for the new-version notice (may be null).
        std::shared_ptr<KRVersionFile> versionFile;
        // A simulated suite's folder; empty: the installed suite.
        QString suiteDirectory;

        // The process's own: the shared clients, the system's panel (unless
        // one is given), the suite's files in the folder (or the installed
        // suite's).
        static Environment shared(const QString &suiteDirectory = QString(),
                                  std::shared_ptr<UXStatusBar> statusBar = nullptr);
    };

    static std::shared_ptr<VelkaDesktop> create(Environment environment);
    ~VelkaDesktop();

    void start();
    void openFiles(const QStringList &paths);
    // Shows the popover and brings it to the front; after a failed start
    // (no agent, a failed installation), or while the agent does not
    // answer, the start-up road is taken again.
    void reopen();
    void terminate();

    const std::shared_ptr<UXPopoverControllerPro> &popover() const { return m_Popover; }
    const std::shared_ptr<UXManagerControllerPro> &managers() const { return m_Managers; }
    const std::shared_ptr<UXDeployToolPro> &deployTool() const { return m_DeployTool; }
    const std::shared_ptr<AppDelegate> &delegate() const { return m_Delegate; }
    // The deployment window, opened by a click on the deploy page.
    const std::shared_ptr<UXDeployWindowController> &deployWindow() const { return m_DeployWindow; }
    // The preferences window, once the popover's caption has made it (null before).
    UXPreferencesWindowControllerPro *preferences() const;

    // The screens of this program that exist now; the news panel reads the
    // news server of the suite in the folder (none: the user's setting).
    static void fillScreens(UXPopoverScreens &screens, const QString &suiteDirectory = QString());

private:
    VelkaDesktop() = default;

    std::shared_ptr<UXPopoverControllerPro> m_Popover;
    std::shared_ptr<UXManagerControllerPro> m_Managers;
    std::shared_ptr<UXDeployToolPro> m_DeployTool;
    std::shared_ptr<AppDelegate> m_Delegate;
    std::shared_ptr<UXDeployWindowController> m_DeployWindow;
    std::shared_ptr<AppOpenIntake> m_Intake;
    UXWorkspace *m_Workspace = nullptr; // where start() put the program's link handler
    bool m_Terminated = false;
};
