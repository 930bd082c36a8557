/*
 * Builds the running desktop out of an Environment. shared() gathers the services, create() fills
 * the makers that the caller left empty and then makes the parts in the order in which they need
 * each other, start() routes the program's links and launches the delegate, and terminate() takes
 * everything down once. Callbacks handed to the parts hold the desktop by weak pointer, because
 * the desktop owns those parts and a strong capture would keep it alive for ever. Makers given by
 * the caller win over the ones here.
 */
#include "app/VelkaDesktop.h"

#include "KR/configd/KRConfigD.h"
#include "base/KRWhileAlive.h"
#include "UX/popover/UXPopoverCaptionControllerPro.h"
#include "UX/popover/UXPopoverControllerPro.h"
#include "UX/popover/UXDeployPopoverContentView.h"
#include "UX/popover/UXDeployWindowController.h"
#include "UX/popover/UXPopoverDeployControllerPro.h"
#include "UX/application/UXPopoverWindowController.h"
#include "UX/popover/UXSystemStatusBar.h"
#include "UX/preferences/UXPreferencesPageController.h"
#include "UX/preferences/UXPreferencesWindowControllerPro.h"
#include "UX/settings/UXConfigPro.h"
#include "UX/settings/UXPersistentData.h"
#include "app/AppDelegate.h"
#include "app/AppOpenIntake.h"
#include "UX/application/UXURLHandler.h"
#include "UX/news/UXRSSPanelControllerPro.h"
#include "UX/firewall/UXFirewallManager.h"
#include "UX/notifications/UXFirewallRuleNotification.h"
#include "UX/notifications/UXPrivacyExclusionNotification.h"
#include "KR/configd/KRVersionFile.h"
#include "UX/popover/notifications/UXPopoverNotificationsPageControllerV2.h"
#include "UX/popover/notifications/UXRemoteImageLoader.h"
#include "UX/privacy/UXPrivacyProtectionManager.h"
#include "UX/threats/UXThreatPanelControllerPro.h"
#include "UX/toolkit/UXWorkspace.h"
#include "UX/popover/UXPopoverURLHandler.h"
#include "platform/KRKernelModules.h"

#include "schema/question.pb.h"

#include <QDir>

namespace {

// The preferences window as the popover's caption opens it.
class PreferencesWindow final : public UXPopoverWindowController
{
public:
    explicit PreferencesWindow(const std::shared_ptr<UXCorePro> &core)
        : m_Controller(std::make_unique<UXPreferencesWindowControllerPro>(UXPreferencesServices::withCore(core)))
    {
    }
    void show() override { m_Controller->show(); }
    void terminate() override { m_Controller->terminate(); }
    // The window's controller stays the same and is only handed the new core, so the reference
    // that controller() gave out remains valid.
    bool setCore(const std::shared_ptr<UXCorePro> &core) override
    {
        m_Controller->setCore(core);
        return true;
    }
    UXPreferencesWindowControllerPro &controller() { return *m_Controller; }

private:
    std::unique_ptr<UXPreferencesWindowControllerPro> m_Controller;
};

} // namespace

// Leaves the intake, status item, link handler, screens and makers empty; create() fills the
// screens and makers, and the others are the caller's to set.
VelkaDesktop::Environment VelkaDesktop::Environment::shared(const QString &suiteDirectory,
                                                           std::shared_ptr<UXStatusBar> statusBar)
{
    Environment environment;
    environment.suiteDirectory = suiteDirectory;
    environment.deploy = UXDeployToolPro::Services::shared();
    if (!suiteDirectory.isEmpty()) {
        // For the folder /tmp/s the paths are /tmp/s/modules, /tmp/s/modules.d and
        // /tmp/s/version/centreversion.ini. A relative folder is resolved against the current
        // directory.
        const QDir suite(suiteDirectory);
        // The simulated suite writes the list as the kernel lists its modules.
        static const KRLinuxKernelModules modules(suite.absoluteFilePath(QStringLiteral("modules")),
                                                  suite.absoluteFilePath(QStringLiteral("modules.d")));
        // The services keep a bare pointer, so the list is a function static that outlives each
        // environment. It is built once, from the folder of the first call that has one.
        environment.deploy.core.kernelModules = &modules;
        // Has to come before defaultFile() below, which picks up the version file that the
        // environment carries.
        KRVersionFile::setDefaultPath(suite.absoluteFilePath(QStringLiteral("version/centreversion.ini")));
    }
    environment.config = UXConfigPro::create();
    environment.persistentData = std::make_shared<UXPersistentData>();
    environment.statusBar = statusBar ? std::move(statusBar) : UXSystemStatusBar::create();
    environment.versionFile = KRVersionFile::defaultFile();
    return environment;
}

namespace {

// The question managers as the manager controller keeps them.
template <class Manager>
class QuestionManager : public UXBackgroundManager
{
public:
    explicit QuestionManager(std::shared_ptr<Manager> manager) : m_Manager(std::move(manager)) {}
    void terminate() override { m_Manager->terminate(); }
    void setEnabled(bool enabled) override
    {
        // Decided at compile time for each Manager: a type without setEnabled() still compiles,
        // and switching it on or off then does nothing.
        if constexpr (requires { m_Manager->setEnabled(enabled); })
            m_Manager->setEnabled(enabled);
    }

private:
    std::shared_ptr<Manager> m_Manager;
};

// A firewall rule asked for with "Allways" that was not kept, told where
// the user looks after the question has gone: a notification.
void tellFirewallRuleNotKept(const UXFirewallManager::RuleNotKept &rule)
{
    // The delivery handler is empty: a click on the notification has no further effect here.
    UX::firewallRuleNotKeptNotification(rule.program, rule.address, rule.port, rule.allow, rule.why,
                                        rule.noLongerAsked)
        ->deliver([](UXUserNotification &, UXUserNotificationActivationType) {});
}

// A program allowed "Always" whose exclusion was not kept, told the same way.
void tellPrivacyExclusionNotKept(const UXPrivacyProtectionManager::ExclusionNotKept &exclusion)
{
    UX::privacyExclusionNotKeptNotification(exclusion.program, exclusion.mediaType == vk::MediaDeviceInfo::AUDIO,
                                            exclusion.why, exclusion.noLongerAsked)
        ->deliver([](UXUserNotification &, UXUserNotificationActivationType) {});
}

// Only empty makers are filled. The two get their services differently: the firewall maker is
// passed a core and asks it when it runs, while the privacy maker takes no core and so copies
// configD and adminRights from the services now.
void fillMakers(UXManagerMakers &makers, const UXCoreServices &services)
{
    if (!makers.makeFirewallManager) {
        makers.makeFirewallManager = [](const std::shared_ptr<UXCorePro> &core) -> std::shared_ptr<UXBackgroundManager> {
            // Without a core there are no services to build from, so the caller of this maker must
            // accept a null manager.
            if (!core)
                return nullptr;
            return std::make_shared<QuestionManager<UXFirewallManager>>(
                UXFirewallManager::create({core->services().configD, core->configPro(), {},
                                           core->services().configRights, &tellFirewallRuleNotKept}));
        };
    }
    if (!makers.makePrivacyProtectionManager) {
        makers.makePrivacyProtectionManager = [configD = services.configD,
                                               adminRights = services.adminRights]() -> std::shared_ptr<UXBackgroundManager> {
            UXPrivacyProtectionManager::Services privacy;
            privacy.configD = configD;
            privacy.adminRights = adminRights;
            privacy.exclusionNotKept = &tellPrivacyExclusionNotKept;
            return std::make_shared<QuestionManager<UXPrivacyProtectionManager>>(
                UXPrivacyProtectionManager::create(privacy));
        };
    }
}

} // namespace

void VelkaDesktop::fillScreens(UXPopoverScreens &screens, const QString &suiteDirectory)
{
    if (!screens.makeThreatPanel) {
        screens.makeThreatPanel = [](const std::shared_ptr<UXCorePro> &core, UXPopoverControllerPro &) {
            // The padlock obtains the right the file checker's actions use.
            UXThreatPanelServices services;
            // A null core is allowed: the panel is still made, with the rights left at their
            // default.
            if (core)
                services.adminRights = core->services().adminRights;
            return std::make_shared<UXThreatPanelControllerPro>(core, services);
        };
    }

    if (!screens.makeNewsPanel) {
        // The folder is captured by value because the maker runs later, when the caller's string
        // may be gone.
        screens.makeNewsPanel = [suiteDirectory](const std::shared_ptr<UXCorePro> &core) {
            UXNewsServices news = UXNewsServices::standard();
            if (!suiteDirectory.isEmpty())
                news.server = UXNewsServices::serverOfSuite(suiteDirectory);
            return UXRSSPanelControllerPro::create(core, news);
        };
    }
    // preferences() recognises only the PreferencesWindow made here; with a maker supplied by the
    // caller it returns null.
    if (!screens.makePreferencesWindow) {
        screens.makePreferencesWindow = [](const std::shared_ptr<UXCorePro> &core) {
            return std::make_shared<PreferencesWindow>(core);
        };
    }
}

std::shared_ptr<VelkaDesktop> VelkaDesktop::create(Environment environment)
{
    // The constructor is private, which std::make_shared cannot reach, hence the plain new.
    std::shared_ptr<VelkaDesktop> desktop(new VelkaDesktop());
    if (!environment.screens.makeNotificationsPage) {
        // The page talks to this program's suite, not the process's default one.
        environment.screens.makeNotificationsPage =
            UXPopoverNotificationsPageControllerV2::maker([configD = environment.deploy.core.configD,
                                                           versionFile = environment.versionFile] {
                UXPopoverNotificationsPageControllerV2::Services services;
                services.configD = configD;
                services.versionFile = versionFile;
                services.imageLoader = UXRemoteImageLoader::networkLoader();
                return services;
            });
    }
    // Both fills must precede the popover and manager controllers below, which receive the makers
    // when they are created.
    fillScreens(environment.screens, environment.suiteDirectory);
    fillMakers(environment.makers, environment.deploy.core);

    // Made ahead of the popover because the link handler built over it is one of the popover's
    // services. The callbacks use m_Delegate and m_Popover, which are set further down.
    if (environment.intake) {
        const std::weak_ptr<VelkaDesktop> weak = desktop;
        desktop->m_Intake = std::make_shared<AppOpenIntake>(
            environment.intake,
            KR::whileAlive(weak, [](const auto &self, const QStringList &paths) {
                self->openFiles(paths);
            }),
            KR::whileAlive(weak, [](const auto &self) {
                self->reopen();
            }));
        // A handler given by the caller is kept. With neither an intake nor a handler, the popover
        // gets a null one.
        if (!environment.urlHandler)
            environment.urlHandler = UXURLHandler::create(desktop->m_Intake);
    }

    UXPopoverControllerPro::Services popoverServices;
    popoverServices.statusBar = environment.statusBar;
    popoverServices.iconController = environment.statusItem;
    popoverServices.configD = environment.deploy.core.configD;
    popoverServices.urlHandler = environment.urlHandler;
    desktop->m_Popover = UXPopoverControllerPro::create(popoverServices, environment.screens);
    desktop->m_Managers = std::make_shared<UXManagerControllerPro>(environment.makers);

    // What the start-up road knows is said on the deploy page; a failed
    // start is shown where the user looks.
    const std::weak_ptr<VelkaDesktop> weakDesktop = desktop;
    // The caller's handler is saved and called after the popover is opened, so both are told. The
    // wrapping must be done before the deploy tool is created from environment.deploy.
    auto shownElsewhere = environment.deploy.showFatalError;
    environment.deploy.showFatalError = [weakDesktop, shownElsewhere](const KRError &error) {
        if (const auto self = weakDesktop.lock())
            self->m_Popover->open();
        if (shownElsewhere)
            shownElsewhere(error);
    };
    auto stateShownElsewhere = environment.deploy.showState;
    environment.deploy.showState = [weakDesktop, stateShownElsewhere](UXDeployState state) {
        // The tool may report a state while it is still being created, when m_DeployTool is null;
        // the page then shows the state without a reason.
        if (const auto self = weakDesktop.lock())
            self->m_Popover->deployController()->showState(state, self->m_DeployTool ? self->m_DeployTool->reason()
                                                                                     : std::nullopt);
        if (stateShownElsewhere)
            stateShownElsewhere(state);
    };
    desktop->m_DeployTool =
        UXDeployToolPro::create(environment.deploy, environment.config, environment.persistentData);
    // A click on the deploy page shows where the installation stands.
    desktop->m_DeployWindow = UXDeployWindowController::create(desktop->m_DeployTool);
    // The returned view is not used. The call comes ahead of contentView(), which may give null,
    // and then no delegate is set.
    desktop->m_Popover->deployController()->view();
    if (UXDeployPopoverContentView *content = desktop->m_Popover->deployController()->contentView())
        content->setDelegate(desktop->m_DeployWindow);
    // Comes last because the delegate is given the popover, the managers and the deploy tool,
    // which must exist by now.
    desktop->m_Delegate = AppDelegate::create({desktop->m_Popover, desktop->m_Managers, desktop->m_DeployTool, {}});
    return desktop;
}

// Covers a desktop dropped without an explicit terminate(); after one, this call returns at once.
// Weak pointers to the desktop no longer lock here, so the deploy callbacks skip the popover.
VelkaDesktop::~VelkaDesktop()
{
    terminate();
}

void VelkaDesktop::start()
{
    // The program's own links opened inside it wait in the popover's queue
    // for a core, as those handed over by later starts do.
    m_Workspace = &UXWorkspace::sharedWorkspace();
    // The workspace is shared and not owned by the desktop, so its handler must not keep the
    // popover alive.
    const std::weak_ptr<UXPopoverControllerPro> weakPopover = m_Popover;
    m_Workspace->setProgramURLHandler(KR::whileAlive(weakPopover, [](const auto &popover, const QUrl &url) {
        popover->popoverURLHandler()->handleURL(url);
    }));
    // Runs after the handler is set, so that links opened during the launch already find it.
    m_Delegate->applicationDidFinishLaunching();
}

void VelkaDesktop::openFiles(const QStringList &paths)
{
    m_Delegate->openFiles(paths);
}

void VelkaDesktop::reopen()
{
    // Once terminated, the popover must not be shown again nor a new deployment begun.
    if (m_Terminated)
        return;
    m_Popover->reopen();
    // The user was asked to start or restart the suite's service and open the program.
    if (m_DeployTool->isFailed() || m_DeployTool->isWaitingForAgent())
        m_Delegate->startDeployment();
}

// The result is owned by the caption's window and must not be kept beyond it. It is null without a
// popover, a caption or a window, and also when the window is of another type.
UXPreferencesWindowControllerPro *VelkaDesktop::preferences() const
{
    const auto &caption = m_Popover ? m_Popover->captionController() : nullptr;
    auto *window = caption ? dynamic_cast<PreferencesWindow *>(caption->preferencesController().get()) : nullptr;
    return window ? &window->controller() : nullptr;
}

void VelkaDesktop::terminate()
{
    if (m_Terminated)
        return;
    // Set before the parts are stopped, so that a reopen() or a second terminate() arriving
    // meanwhile returns early.
    m_Terminated = true;
    // The remembered pointer is compared before it is used: if another workspace is the shared one
    // by now, the old one is not touched. It is null when start() was never called.
    if (m_Workspace && m_Workspace == &UXWorkspace::sharedWorkspace())
        m_Workspace->setProgramURLHandler({});
    m_Workspace = nullptr;
    // New files and reopen requests are cut off before the parts that would serve them stop.
    if (m_Intake)
        m_Intake->stop();
    m_DeployTool->terminate();
    // The managers let go of the popover before it is terminated below.
    m_Managers->setPopoverController(nullptr);
    // The delegate may have no core, for instance when the deployment did not get that far.
    if (const auto core = m_Delegate->core())
        core->terminate();
    m_Popover->terminate();
}
